// BMP files larger than their fit box, decoded here rather than by ImageMagick, which holds the
// whole picture before it gives any of it: the kinds that most writers make (1, 4 and 8 bits a
// pixel with a palette, 24 bits, and 32 bits with the usual masks, alpha in the top byte),
// shrunk by blocks as their rows are read, from the top row down however the file stores them.
// The file must hold every row its header promises before one is read. Other kinds (run-length
// coded, 16 bits a pixel, 32 bits without masks, whose fourth byte ImageMagick may take as
// alpha, other masks, OS/2 headers) and pictures that need no shrinking go to ImageMagick, and
// keep the limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "vork/import_decoders.h"

namespace {

constexpr size_t FileHeaderBytes = 14;
constexpr uint32_t MostInfoBytes = 124;  // the fifth version's
constexpr uint32_t PlainRgb = 0, BitFields = 3;

uint32_t Little32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
uint16_t Little16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

struct BmpLayout {
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool TopDown = false;  // rows stored from the top; otherwise from the bottom
    uint32_t Bits = 0;
    bool Alpha = false;
    uint64_t PixelOffset = 0;
    uint64_t RowBytes = 0;  // a row padded to 4 bytes
    uint32_t Colours = 0;
    uint8_t Palette[256][3] = {};
};

// The layout of a kind read here, from the file's first bytes; false for any other kind.
bool ReadLayout(int descriptor, BmpLayout& layout) {
    uint8_t head[FileHeaderBytes + MostInfoBytes + 256 * 4];
    const ssize_t got = pread(descriptor, head, sizeof head, 0);
    if (got < ssize_t(FileHeaderBytes + 40)) return false;
    const uint32_t infoBytes = Little32(head + 14);
    if (infoBytes != 40 && infoBytes != 52 && infoBytes != 56 && infoBytes != 108 &&
        infoBytes != 124)
        return false;
    const int32_t width = int32_t(Little32(head + 18)), height = int32_t(Little32(head + 22));
    const uint32_t planes = Little16(head + 26), bits = Little16(head + 28);
    const uint32_t coding = Little32(head + 30), used = Little32(head + 46);
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return false;
    layout.Width = uint32_t(width);
    layout.TopDown = height < 0;
    layout.Height = uint32_t(height < 0 ? -height : height);
    layout.Bits = bits;
    layout.PixelOffset = Little32(head + 10);
    layout.RowBytes = (uint64_t(layout.Width) * bits + 31) / 32 * 4;
    if (bits == 24) return coding == PlainRgb;
    if (bits == 32) {
        // The masks follow a header of 40 bytes, and lie inside the longer ones, at one place.
        if (coding != BitFields || size_t(got) < FileHeaderBytes + 56) return false;
        const uint8_t* masks = head + FileHeaderBytes + 40;
        const uint32_t alphaMask = infoBytes >= 56 ? Little32(masks + 12) : 0;
        layout.Alpha = alphaMask != 0;
        return Little32(masks) == 0xFF0000 && Little32(masks + 4) == 0xFF00 &&
               Little32(masks + 8) == 0xFF && (alphaMask == 0 || alphaMask == 0xFF000000);
    }
    if ((bits != 1 && bits != 4 && bits != 8) || coding != PlainRgb) return false;
    layout.Colours = used != 0 ? used : 1u << bits;
    const size_t palette = FileHeaderBytes + infoBytes;
    if (layout.Colours > 256 || palette + size_t(layout.Colours) * 4 > size_t(got)) return false;
    for (uint32_t i = 0; i < layout.Colours; ++i) {
        const uint8_t* entry = head + palette + i * 4;  // blue, green, red, unused
        layout.Palette[i][0] = entry[2];
        layout.Palette[i][1] = entry[1];
        layout.Palette[i][2] = entry[0];
    }
    return true;
}

// A stored row as 8-bit RGB or RGBA; false when it names a colour the palette lacks.
bool ExpandRow(const BmpLayout& layout, const uint8_t* stored, uint8_t* out) {
    const uint32_t width = layout.Width;
    if (layout.Bits >= 24) {
        const uint32_t step = layout.Bits / 8, bands = layout.Alpha ? 4 : 3;
        for (uint32_t x = 0; x < width; ++x, stored += step, out += bands) {
            out[0] = stored[2];
            out[1] = stored[1];
            out[2] = stored[0];
            if (layout.Alpha) out[3] = stored[3];
        }
        return true;
    }
    const uint32_t bits = layout.Bits, perByte = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
        const uint32_t shift = 8 - bits * (x % perByte + 1);
        const uint32_t index = uint32_t(stored[x / perByte] >> shift) & mask;
        if (index >= layout.Colours) return false;
        std::memcpy(out, layout.Palette[index], 3);
    }
    return true;
}

}  // namespace

ImportFailure DecodeShrunkBmp(int descriptor, const DecodeRequest& request, DecodedPixels& pixels,
                              bool& taken) {
    taken = false;
    BmpLayout layout;
    if (!ReadLayout(descriptor, layout)) return "";
    const uint32_t reduction =
        layout.Width <= MostSide && layout.Height <= MostSide
            ? ReducedScale(request, layout.Width, layout.Height, MostBlockSide)
            : 1;
    ImportFailure failure = CheckClaimedSize(request, layout.Width, layout.Height, reduction, true);
    if (!failure.empty() || reduction == 1) return failure;
    taken = true;
    struct stat status;
    if (fstat(descriptor, &status) != 0 ||
        uint64_t(status.st_size) < layout.PixelOffset + layout.RowBytes * layout.Height)
        return DamagedPicture;

    const uint32_t bands = layout.Alpha ? 4 : 3;
    Blocks blocks;
    StartBlocks(blocks, layout.Width, layout.Height, bands, layout.Alpha, reduction, false);
    pixels.Bands = int(bands);
    pixels.Width = blocks.Width;
    pixels.Height = blocks.Height;
    pixels.ClaimedWidth = layout.Width;
    pixels.ClaimedHeight = layout.Height;
    const size_t shrunkRow = size_t(blocks.Width) * bands;
    pixels.Levels.resize(shrunkRow * blocks.Height);
    std::vector<uint8_t> stored(layout.RowBytes), row(size_t(layout.Width) * bands);
    for (uint32_t y = 0; y < layout.Height; ++y) {
        const uint64_t storedRow = layout.TopDown ? y : layout.Height - 1 - y;
        const off_t at = off_t(layout.PixelOffset + storedRow * layout.RowBytes);
        if (pread(descriptor, stored.data(), stored.size(), at) != ssize_t(stored.size()) ||
            !ExpandRow(layout, stored.data(), row.data()))
            return DamagedPicture;
        AddPixels(blocks, row.data(), y, 0, 1, layout.Width);
        if ((y + 1) % reduction == 0 || y + 1 == layout.Height)
            MakeBlockRow(blocks, y / reduction, pixels.Levels.data() + shrunkRow * (y / reduction));
    }
    return "";
}
