// Decoding a PCX file onto the screen through PutPixel, and taking its 256-colour palette.
//
// The pixel data is read in blocks of the work buffer's size and decoded byte by byte; a
// run's count may come at the end of one block and its colour at the start of the next. The
// picture itself is never held: every pixel goes to the screen as it is decoded.
#include "common/files.h"
#include "encoding/conversion_state.h"
#include "pcx/pcx.h"
#include "video/frame_buffer.h"

int16_t PcxStatus = PcxDecoded;

namespace {

constexpr uint16_t WorkBufferBytes = 2048;
static_assert(PcxHeaderBytes <= WorkBufferBytes && PcxPaletteTrailerBytes <= WorkBufferBytes);
static_assert(PcxPaletteTrailerBytes == 1 + PaletteBytes, "the marker, then the palette");

constexpr uint8_t DacLevelShift = 2;  // 8-bit file levels to the DAC's 6-bit levels
constexpr uint8_t LoadIntoCard = 1;   // the one value of loadPalette that loads the card

// Shared by the header, pixel and palette reads. Each call starts with it zeroed, and a read
// that delivers fewer bytes than asked for changes only the bytes it delivers, so a short
// header reads as zeros past the end of the file.
uint8_t WorkBuffer[WorkBufferBytes];

// The picture's rows on the screen, fixed for the whole decode. Every field is 16-bit and
// wraps like a screen coordinate.
struct RowWalk {
    uint16_t X0;      // screen column of each row's first byte
    uint16_t RowEnd;  // the screen column after each row's last byte; X0 + RowLen
    uint16_t RowLen;  // decoded bytes per row, the padding byte included
    uint16_t YEnd;    // the row below the picture; y0 + height
};

// Where the next decoded byte goes: the screen column (X0 + the column within the row,
// which is below RowLen between codes) and the screen row.
struct Place {
    uint16_t Column;
    uint16_t Y;
};

// A row carries at most one padding byte, however long BytesPerLine says the row is.
RowWalk StartWalk(const uint8_t* header, uint16_t x0, uint16_t y0) {
    uint16_t width = uint16_t(PcxWord(header, PcxFieldXmax) - PcxWord(header, PcxFieldXmin) + 1);
    uint16_t height = uint16_t(PcxWord(header, PcxFieldYmax) - PcxWord(header, PcxFieldYmin) + 1);
    // BytesPerLine > width leaves width at most 65534, so the padded length still fits.
    uint16_t rowLen = PcxWord(header, PcxFieldBytesPerLine) > width ? uint16_t(width + 1) : width;
    return RowWalk{x0, uint16_t(x0 + rowLen), rowLen, uint16_t(y0 + height)};
}

// count pixels from the place on along its row; the column wraps at 16 bits. Returns the
// column after them.
inline uint16_t PaintSpan(Place at, uint16_t count, uint8_t colour) {
    for (uint16_t end = uint16_t(at.Column + count); at.Column != end; ++at.Column) {
        PutPixel(at.Column, at.Y, colour);
    }
    return at.Column;
}

// The one wrapping rule for runs, for a run that reaches the end of its row. A run longer
// than the room left in its row paints to the row end and goes on at column 0 of the next
// row, row after row, until its count is used up. Row YEnd, the one below the picture, takes
// what reaches it up to its own row end; the rest of such a run is dropped, since decoding
// stops there. So nothing lands outside rows y0 to YEnd or columns 0 to RowLen - 1 of a row.
// A full row then moves on to column 0 of the next, except on row YEnd, so the walk never
// passes YEnd. The room is compared with the count rather than x + count with the row
// length, because that sum passes 65535 on the longest rows.
Place PaintToRowEnd(RowWalk walk, Place at, uint16_t count, uint8_t colour) {
    uint16_t room = uint16_t(walk.RowEnd - at.Column);
    while (count > room && at.Y != walk.YEnd) {
        PaintSpan(at, room, colour);
        count = uint16_t(count - room);
        at = Place{walk.X0, uint16_t(at.Y + 1)};
        room = walk.RowLen;
    }
    if (count > room) count = room;
    at.Column = PaintSpan(at, count, colour);
    if (at.Column == walk.RowEnd && at.Y != walk.YEnd) at = Place{walk.X0, uint16_t(at.Y + 1)};
    return at;
}

// Paints a run of count pixels (a single pixel is a run of 1) and moves on. Runs that stay
// short of the row end, nearly all of them, need no rule. For the runs that meet a read's
// start or end; the hot loop below takes the same two paths.
inline Place PaintRun(RowWalk walk, Place at, uint8_t count, uint8_t colour) {
    if (count < uint16_t(walk.RowEnd - at.Column)) {
        at.Column = PaintSpan(at, count, colour);
        return at;
    }
    return PaintToRowEnd(walk, at, count, colour);
}

// Decodes the codes from code on for as long as a whole code (a run code with its colour
// byte) lies before end and the rows are not done; returns the first code not decoded. This
// is the decoder's hot loop: the place is kept in plain variables, which the compiler holds
// in registers, and only a run that reaches a row end, which alone can finish the rows,
// leaves the loop's fast path.
const uint8_t* DecodeCodes(RowWalk walk, Place& at, const uint8_t* code, const uint8_t* end) {
    uint16_t column = at.Column;
    uint16_t y = at.Y;
    while (end - code > 1) {
        uint8_t byte = *code++;
        uint8_t count = 1;
        uint8_t colour = byte;
        if ((byte & PcxRunFlag) == PcxRunFlag) {
            count = byte & PcxCountMask;
            if (count == 0) continue;
            colour = *code++;
        }
        if (count < uint16_t(walk.RowEnd - column)) {
            column = PaintSpan(Place{column, y}, count, colour);
            continue;
        }
        Place next = PaintToRowEnd(walk, Place{column, y}, count, colour);
        column = next.Column;
        y = next.Y;
        if (y == walk.YEnd) break;
    }
    at = Place{column, y};
    return code;
}

// Decodes until the rows are done or the file ends. A count byte that ends a read leaves its
// run pending, for the first byte of the next read to colour.
void DecodeRows(FileHandle file, RowWalk walk, uint16_t y0) {
    Place at = {walk.X0, y0};
    uint8_t pending = 0;
    uint16_t got = 0;
    do {
        got = ReadBlock(file, WorkBuffer, WorkBufferBytes, SitePcxPixels);
        const uint8_t* code = WorkBuffer;
        const uint8_t* end = WorkBuffer + got;
        if (pending != 0 && got != 0) {
            at = PaintRun(walk, at, pending, *code++);
            pending = 0;
        }
        if (at.Y < walk.YEnd) code = DecodeCodes(walk, at, code, end);
        if (end - code == 1 && at.Y < walk.YEnd) {
            if ((*code & PcxRunFlag) == PcxRunFlag) {
                pending = *code & PcxCountMask;
            } else {
                at = PaintRun(walk, at, 1, *code);
            }
        }
    } while (got != 0 && at.Y != walk.YEnd);
}

// The palette is the file's last 769 bytes when they start with the marker. A file shorter
// than that has none, and Palette and the card keep what they hold; the seek would otherwise
// land before the start of the file.
void TakePalette(FileHandle file, uint8_t loadPalette) {
    uint32_t size = MeasureFile(file, SitePcxPalette);
    if (size < PcxPaletteTrailerBytes) return;
    SeekFile(file, size - PcxPaletteTrailerBytes, SitePcxPalette);
    ReadBlock(file, WorkBuffer, PcxPaletteTrailerBytes, SitePcxPalette);
    if (WorkBuffer[0] != PcxPaletteMarker) return;
    for (uint16_t i = 0; i < PaletteBytes; ++i) {
        State.Palette[i] = uint8_t(WorkBuffer[1 + i] >> DacLevelShift);
    }
    if (loadPalette == LoadIntoCard) LoadPalette(State.Palette);
}

}  // namespace

void DecodePcx(const char* name, uint8_t loadPalette, uint16_t x0, uint16_t y0) {
    PcxStatus = PcxDecoded;
    FileHandle file = 0;
    if (SysOpenFile(name, file) != 0) {
        PcxStatus = PcxCannotOpen;
        return;
    }
    for (uint8_t& byte : WorkBuffer) byte = 0;
    ReadBlock(file, WorkBuffer, PcxHeaderBytes, SitePcxHeader);
    if (WorkBuffer[PcxFieldManufacturer] != PcxManufacturer ||
        WorkBuffer[PcxFieldBitsPerPixel] != PcxBitsPerPixel) {
        PcxStatus = PcxNotEightBit;
        CloseFile(file, SitePcxClose);
        return;
    }
    RowWalk walk = StartWalk(WorkBuffer, x0, y0);
    // A row length of 0 (no columns and no padding) paints nothing at all.
    if (walk.RowLen != 0) DecodeRows(file, walk, y0);
    TakePalette(file, loadPalette);
    CloseFile(file, SitePcxClose);
}

void LoadPcx(const char* name, uint8_t loadPalette) { DecodePcx(name, loadPalette, 0, 0); }
