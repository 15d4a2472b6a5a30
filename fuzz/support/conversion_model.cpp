#include "fuzz/support/conversion_model.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fuzz/support/harness.h"

namespace {

constexpr size_t PageBytes = 4096;

// ---- The dialogue ---------------------------------------------------------------------------

constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Delete = 0x7F;
constexpr uint8_t Return = '\r';
constexpr uint8_t LineFeed = '\n';
constexpr uint8_t FirstKept = 0x20;
constexpr size_t LongestLine = 126;
constexpr size_t ShortestPassword = 2;

// The keyboard as the line reader takes it: bytes from 20h up are kept, up to 126 of them;
// Backspace and Delete take the last one back; CR or LF ends a line, and the LF of a CR LF
// pair does not end another.
struct Keyboard {
    const Bytes& Keys;
    size_t Next = 0;
    bool LastEndedByReturn = false;

    // False when the keys run out before the line ends.
    bool ReadLine(Bytes& line) {
        line.clear();
        while (Next < Keys.size()) {
            uint8_t key = Keys[Next++];
            bool pairedLineFeed = LastEndedByReturn && key == LineFeed;
            LastEndedByReturn = false;
            if (pairedLineFeed) continue;
            if (key == Return || key == LineFeed) {
                LastEndedByReturn = key == Return;
                return true;
            }
            if (key == Backspace || key == Delete) {
                if (!line.empty()) line.pop_back();
            } else if (key >= FirstKept && line.size() < LongestLine) {
                line.push_back(key);
            }
        }
        return false;
    }
};

// The first line of two or more characters; false when the keys end before one.
bool AcceptPassword(const Bytes& keys, Bytes& password) {
    Keyboard keyboard{keys};
    while (keyboard.ReadLine(password)) {
        if (password.size() >= ShortestPassword) return true;
    }
    return false;
}

// ---- The header and the display --------------------------------------------------------------

constexpr size_t HeaderBytes = 128;
constexpr size_t CheckedBytes = 12;  // up to the resolution fields
constexpr size_t CanvasBytes = 16;   // with them
constexpr size_t PlanesOffset = 65;
constexpr uint8_t Manufacturer = 10;  // offset 0
constexpr uint8_t Rle = 1;            // offset 2
constexpr uint8_t EightBits = 8;      // offset 3

// A header word as the decoder's read gives it: zero past the end of the file.
// Xmax - Xmin + 1 and Ymax - Ymin + 1, wrapping at 16 bits.
uint16_t PictureWidth(const Bytes& file) { return uint16_t(WordAt(file, 8) - WordAt(file, 4) + 1); }
uint16_t PictureHeight(const Bytes& file) {
    return uint16_t(WordAt(file, 10) - WordAt(file, 6) + 1);
}

struct Display {
    uint16_t MinHeight;
    uint16_t Width;
    uint16_t Height;
};

// The first row the canvas height reaches; none for a height of 0.
constexpr Display Displays[] = {
    {769, 1280, 1024}, {601, 1024, 768}, {481, 800, 600}, {401, 640, 480}, {1, 640, 400},
};

const Display* DisplayFor(uint16_t height) {
    for (const Display& display : Displays) {
        if (height >= display.MinHeight) return &display;
    }
    return nullptr;
}

// The scan line grows to the canvas width as long as the mode's rows fit the card's memory;
// the canvas must then fit it too.
bool FitCanvas(ConversionModel& model, const Display& display) {
    if (uint64_t(model.Width) * display.Height > ModelCardBytes) return false;
    model.ScanLineBytes = model.Width > display.Width ? model.Width : display.Width;
    return uint64_t(model.ScanLineBytes) * model.Height <= ModelCardBytes;
}

// ---- The decoder ----------------------------------------------------------------------------

constexpr uint8_t RunFlag = 0xC0;
constexpr uint8_t CountMask = 0x3F;
constexpr size_t TrailerBytes = 769;
constexpr uint8_t PaletteMarker = 12;
constexpr size_t PaletteBytes = 768;

// The picture's rows on the model card. A run paints its pixels row by row: what does not fit
// in its row goes on at column 0 of the next, and on the row below the picture, where
// decoding stops, only up to that row's end. Of a row's bytes only the first PaintedLength
// reach the card; the rest are padding.
struct Painter {
    ModelCard& Card;
    uint32_t ScanLineBytes;
    uint32_t RowLength;
    uint32_t PaintedLength;
    uint32_t RowsEnd;
    uint32_t X = 0;
    uint32_t Y = 0;

    void Paint(uint32_t count, uint8_t colour) {
        while (count > 0) {
            uint32_t room = RowLength - X;
            uint32_t span = count < room ? count : room;
            for (uint32_t i = 0; i < span && X + i < PaintedLength; ++i) {
                Card.At((Y * ScanLineBytes + X + i) & (ModelCardBytes - 1)) = colour;
            }
            X += span;
            count -= span;
            if (Y == RowsEnd) return;
            if (X == RowLength) {
                X = 0;
                ++Y;
            }
        }
    }
};

// Byte by byte from offset 128 until the rows are done or the pixel data ends at the palette
// trailer, which the file has. A row is BytesPerLine bytes long when that is more than the
// width, and then shows the width and one padding byte. Returns whether the rows were done.
bool PaintPicture(const Bytes& file, ModelCard& card, uint16_t scanLineBytes) {
    uint16_t width = PictureWidth(file);
    uint16_t height = PictureHeight(file);
    uint16_t bytesPerLine = WordAt(file, 66);
    uint32_t rowLength = bytesPerLine > width ? bytesPerLine : width;
    uint32_t paintedLength = bytesPerLine > width ? width + 1u : width;
    if (rowLength == 0) return height == 0;
    Painter painter{card, scanLineBytes, rowLength, paintedLength, height};
    uint8_t pendingCount = 0;
    size_t dataEnd = file.size() - TrailerBytes;
    for (size_t at = HeaderBytes; at < dataEnd && painter.Y != painter.RowsEnd; ++at) {
        uint8_t byte = file[at];
        if (pendingCount != 0) {
            painter.Paint(pendingCount, byte);
            pendingCount = 0;
        } else if ((byte & RunFlag) == RunFlag) {
            pendingCount = byte & CountMask;  // a count of 0 takes no colour byte
        } else {
            painter.Paint(1, byte);
        }
    }
    return painter.Y == painter.RowsEnd;
}

void TakePalette(const Bytes& file, ConversionModel& model) {
    model.Palette.assign(PaletteBytes, 0);
    size_t size = file.size();
    model.HasPalette =
        size >= HeaderBytes + TrailerBytes && file[size - TrailerBytes] == PaletteMarker;
    if (!model.HasPalette) return;
    for (size_t i = 0; i < PaletteBytes; ++i) {
        model.Palette[i] = uint8_t(file[size - PaletteBytes + i] >> 2);
    }
}

constexpr uint16_t NoEscape = 2000;

uint16_t LowestUnusedColour(const ConversionModel& model, ModelCard& card) {
    bool used[256] = {};
    for (uint32_t y = 0; y < model.Height; ++y) {
        for (uint32_t x = 0; x < model.Width; ++x) used[card.At(ModelAddress(model, x, y))] = true;
    }
    for (uint16_t colour = 0; colour < 256; ++colour) {
        if (!used[colour]) return colour;
    }
    return NoEscape;
}

}  // namespace

ModelCard::ModelCard()
    : ModelPages(ModelCardBytes / PageBytes), CardPages(ModelCardBytes / PageBytes) {
    void* memory = mmap(nullptr, ModelCardBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) FuzzFinding("harness: no memory for the model card");
    Memory = static_cast<uint8_t*>(memory);
}

void ModelCard::Clear() {
    if (madvise(Memory, ModelCardBytes, MADV_DONTNEED) != 0) std::memset(Memory, 0, ModelCardBytes);
}

int64_t ModelCard::FirstDifference(const uint8_t* card) const {
    bool known = mincore(Memory, ModelCardBytes, ModelPages.data()) == 0 &&
                 mincore(const_cast<uint8_t*>(card), ModelCardBytes, CardPages.data()) == 0;
    for (size_t page = 0; page < ModelPages.size(); ++page) {
        if (known && (ModelPages[page] & 1) == 0 && (CardPages[page] & 1) == 0) continue;
        size_t start = page * PageBytes;
        if (std::memcmp(Memory + start, card + start, PageBytes) == 0) continue;
        for (size_t i = start;; ++i) {
            if (Memory[i] != card[i]) return int64_t(i);
        }
    }
    return -1;
}

ConversionModel ModelConversion(const Bytes& pcx, const Bytes& keys, bool protect,
                                ModelCard& card) {
    ConversionModel model{};
    model.Result = Outcome::EndsBeforeOutput;
    if (protect && !AcceptPassword(keys, model.Password)) return model;
    if (pcx.size() < CheckedBytes || pcx[0] != Manufacturer || pcx[2] != Rle ||
        pcx[3] != EightBits || pcx.size() < CanvasBytes) {
        return model;
    }
    uint16_t width = PictureWidth(pcx);
    uint16_t height = PictureHeight(pcx);
    model.Width = WordAt(pcx, 12) > width ? WordAt(pcx, 12) : width;
    model.Height = WordAt(pcx, 14) > height ? WordAt(pcx, 14) : height;
    // Colour planes: one of 8-bit indices (NPlanes 0 or 1), when the file reaches that far.
    if (pcx.size() > PlanesOffset && pcx[PlanesOffset] > 1) return model;
    // The palette trailer after the header, from which the pixel data ends.
    if (pcx.size() < HeaderBytes + TrailerBytes ||
        pcx[pcx.size() - TrailerBytes] != PaletteMarker) {
        return model;
    }
    if (model.Width == 0) return model;

    model.Result = Outcome::DisplayRefuses;
    const Display* display = DisplayFor(model.Height);
    if (display == nullptr || !FitCanvas(model, *display)) return model;

    bool complete = PaintPicture(pcx, card, model.ScanLineBytes);
    TakePalette(pcx, model);
    if (!complete) {
        model.Result = Outcome::CutShort;
        return model;
    }
    model.Escape = LowestUnusedColour(model, card);
    model.Result = model.Escape == NoEscape ? Outcome::AllColours : Outcome::Converts;
    return model;
}
