// GIF, decoded here as libvips decodes it, without libvips: the first frame's pixels, taken
// from its colour table and laid on the screen where the frame says, the transparent index and
// the screen outside the frame clear (black where the frame has no transparent index, and then
// without alpha). A picture larger than its fit box is shrunk by blocks as the rows come (in
// any order, for an interlaced frame brings its rows in four passes), so that the screen is
// never held whole. Every frame must lie within the screen. A file this reader cannot take
// whole (a stream that ends early, a code or index it cannot place, no colour table) goes to
// libvips when it is within the limit, which gives its answer; shrunk, it is damaged.
#include <cstring>

#include "vork/import_decoders.h"

namespace {

constexpr size_t ScreenBytes = 13;
constexpr uint8_t TableFlag = 0x80, InterlaceFlag = 0x40, TransparentFlag = 0x01;
constexpr uint8_t ExtensionBlock = 0x21, ImageBlock = 0x2C, ControlLabel = 0xF9;
constexpr uint32_t MostCodes = 4096;  // codes of at most 12 bits
constexpr uint32_t RgbaBands = 4;

uint16_t Little(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

struct GifFrame {
    uint32_t ScreenWidth = 0, ScreenHeight = 0;
    uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    const uint8_t* Table = nullptr;  // RGB triples
    uint32_t Colours = 0;
    int Transparent = -1;
    size_t Data = 0;  // the LZW code size, then the sub-blocks
};

// The screen, the first frame and what precedes it; false when the file is not whole there.
bool FindFrame(const FileBytes& file, GifFrame& frame) {
    if (file.Size < ScreenBytes) return false;
    frame.ScreenWidth = Little(file.Data + 6);
    frame.ScreenHeight = Little(file.Data + 8);
    size_t at = ScreenBytes;
    if (file.Data[10] & TableFlag) {
        frame.Table = file.Data + at;
        frame.Colours = 2u << (file.Data[10] & 7);
        at += size_t(frame.Colours) * 3;
    }
    while (at < file.Size) {
        const uint8_t block = file.Data[at++];
        if (block == ExtensionBlock) {
            if (at + 1 >= file.Size) return false;
            const uint8_t label = file.Data[at++];
            if (label == ControlLabel && file.Data[at] >= 4 && at + 5 <= file.Size) {
                const bool transparent = (file.Data[at + 1] & TransparentFlag) != 0;
                frame.Transparent = transparent ? file.Data[at + 4] : -1;
            }
            while (at < file.Size && file.Data[at] != 0) at += size_t(file.Data[at]) + 1;
            ++at;
            continue;
        }
        if (block != ImageBlock || at + 10 > file.Size) return false;
        frame.Left = Little(file.Data + at);
        frame.Top = Little(file.Data + at + 2);
        frame.Width = Little(file.Data + at + 4);
        frame.Height = Little(file.Data + at + 6);
        const uint8_t flags = file.Data[at + 8];
        frame.Interlaced = (flags & InterlaceFlag) != 0;
        at += 9;
        if (flags & TableFlag) {
            frame.Table = file.Data + at;
            frame.Colours = 2u << (flags & 7);
            at += size_t(frame.Colours) * 3;
        }
        frame.Data = at;
        return at < file.Size;
    }
    return false;
}

// The frame's row of number n in the order its rows are stored.
uint32_t StoredRow(const GifFrame& frame, uint32_t n) {
    if (!frame.Interlaced) return n;
    constexpr uint32_t Starts[] = {0, 4, 2, 1}, Steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t rows = frame.Height > Starts[pass]
                                  ? (frame.Height - Starts[pass] + Steps[pass] - 1) / Steps[pass]
                                  : 0;
        if (n < rows) return Starts[pass] + n * Steps[pass];
        n -= rows;
    }
    return frame.Height;  // never: n is below the frame's height
}

// The LZW stream of the frame's sub-blocks, code by code, its strings into the frame's rows.
struct LzwReader {
    const FileBytes& File;
    size_t At;
    size_t BlockLeft = 0;
    uint32_t Bits = 0, BitCount = 0;

    // The next code of size bits; false when the sub-blocks end first.
    bool Next(uint32_t size, uint32_t& code) {
        while (BitCount < size) {
            if (BlockLeft == 0) {
                if (At >= File.Size || File.Data[At] == 0) return false;
                BlockLeft = File.Data[At++];
                File.GiveBackBefore(At);
            }
            if (At >= File.Size) return false;
            Bits |= uint32_t(File.Data[At++]) << BitCount;
            BitCount += 8;
            --BlockLeft;
        }
        code = Bits & ((1u << size) - 1);
        Bits >>= size;
        BitCount -= size;
        return true;
    }
};

// The frame's rows into the blocks of the shrunk picture, or straight onto the screen.
struct FrameRows {
    const GifFrame& Frame;
    Blocks& Shrunk;
    uint8_t* Screen;  // nullptr when shrunk
    uint32_t Bands;   // RGB, or RGBA where the frame has a transparent index
    std::vector<uint8_t> Row;
    uint32_t X = 0, N = 0;  // the next pixel's column, and its row in stored order
    bool Bad = false;       // an index past the colour table

    void Put(uint8_t index) {
        uint8_t* out = Row.data() + size_t(X) * Bands;
        if (int(index) == Frame.Transparent) {
            std::memset(out, 0, Bands);
        } else if (index < Frame.Colours) {
            std::memcpy(out, Frame.Table + size_t(index) * 3, 3);
            if (Bands == RgbaBands) out[3] = 255;
        } else {
            Bad = true;
        }
        if (++X < Frame.Width) return;
        const uint32_t y = Frame.Top + StoredRow(Frame, N);
        if (Screen == nullptr) {
            AddPixels(Shrunk, Row.data(), y, Frame.Left, 1, Frame.Width);
        } else {
            const size_t screenRow = size_t(Frame.ScreenWidth) * Bands;
            std::memcpy(Screen + screenRow * y + size_t(Frame.Left) * Bands, Row.data(),
                        Row.size());
        }
        X = 0;
        ++N;
    }
    bool Done() const { return N >= Frame.Height; }
};

bool DecodeFrame(const FileBytes& file, const GifFrame& frame, FrameRows& rows) {
    const uint32_t least = file.Data[frame.Data];
    if (least < 2 || least > 11) return false;
    LzwReader reader{file, frame.Data + 1};
    const uint32_t clear = 1u << least, end = clear + 1;
    std::vector<uint16_t> prefix(MostCodes);
    std::vector<uint8_t> suffix(MostCodes), first(MostCodes), string(MostCodes);
    for (uint32_t code = 0; code < clear; ++code) suffix[code] = first[code] = uint8_t(code);
    uint32_t size = least + 1, next = clear + 2, code = 0;
    int previous = -1;
    while (!rows.Done() && reader.Next(size, code)) {
        if (code == clear) {
            size = least + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        uint32_t length = 0, walk = code;
        if (code < next) {
            if (previous >= 0 && next < MostCodes) {
                prefix[next] = uint16_t(previous);
                suffix[next] = first[code];
                first[next] = first[previous];
                ++next;
            }
        } else if (code == next && previous >= 0 && next < MostCodes) {
            prefix[next] = uint16_t(previous);
            suffix[next] = first[previous];
            first[next] = first[previous];
            ++next;
        } else {
            return false;
        }
        // The string of the code, its last byte first.
        while (walk >= clear) {
            string[length++] = suffix[walk];
            walk = prefix[walk];
        }
        string[length++] = uint8_t(walk);
        while (length > 0 && !rows.Done()) rows.Put(string[--length]);
        previous = int(code);
        if (next == (1u << size) && size < 12) ++size;
    }
    return rows.Done() && !rows.Bad;
}

}  // namespace

ImportFailure DecodeGif(int descriptor, const DecodeRequest& request, DecodedPixels& pixels,
                        bool& taken) {
    taken = false;
    FileBytes file;
    GifFrame frame;
    if (!ReadWholeFile(descriptor, file) || !FindFrame(file, frame)) return "";
    const uint32_t width = frame.ScreenWidth, height = frame.ScreenHeight;
    if (width == 0 || height == 0) return "";
    const uint32_t reduction = ReducedScale(request, width, height, MostBlockSide);
    ImportFailure failure = CheckClaimedSize(request, width, height, reduction, true);
    if (!failure.empty()) return failure;
    if (!FramesWithinScreen(file, width, height)) {
        taken = true;
        return DamagedPicture;
    }
    file.Kept = 0;  // the walk over the frames gave the file back; the stream reads it again
    if (frame.Width == 0 || frame.Height == 0 || frame.Table == nullptr) {
        taken = reduction > 1;
        return taken ? DamagedPicture : "";
    }

    // As libvips gives it: with alpha only where the frame has a transparent index.
    const uint32_t bands = frame.Transparent < 0 ? 3 : RgbaBands;
    pixels.Bands = int(bands);
    Blocks blocks;
    if (reduction == 1) {
        pixels.Levels.assign(size_t(width) * height * bands, 0);
    } else {
        // The screen outside the frame is clear: black, or transparent, which adds nothing to
        // a block's sums, and its pixels are counted by the block's size.
        StartBlocks(blocks, width, height, bands, bands == RgbaBands, reduction, true);
    }
    FrameRows rows{frame, blocks, reduction == 1 ? pixels.Levels.data() : nullptr, bands,
                   std::vector<uint8_t>(size_t(frame.Width) * bands)};
    if (!DecodeFrame(file, frame, rows)) {
        pixels.Levels = std::vector<uint8_t>();
        taken = reduction > 1;
        return taken ? DamagedPicture : "";
    }
    taken = true;
    if (reduction == 1) {
        pixels.Width = width;
        pixels.Height = height;
        return "";
    }
    pixels.Width = blocks.Width;
    pixels.Height = blocks.Height;
    pixels.ClaimedWidth = width;
    pixels.ClaimedHeight = height;
    const size_t rowBytes = size_t(blocks.Width) * bands;
    pixels.Levels.resize(rowBytes * blocks.Height);
    for (uint32_t blockRow = 0; blockRow < blocks.Height; ++blockRow)
        MakeBlockRow(blocks, blockRow, pixels.Levels.data() + rowBytes * blockRow);
    return "";
}
