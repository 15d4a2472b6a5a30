// 8-bit PCX with run-length coding and the 256-colour palette at the end: the kind of PCX
// munk reads, so that munk converts it back to the same canvas, palette and pixels.
//
// Both resolution fields are 0: munk takes them as lower bounds of its canvas, and 0 leaves
// the canvas the picture. Each scan line is coded on its own, with the padding byte that
// makes BytesPerLine even; munk paints that byte one column past the canvas, where the
// conversion never reads. A palette level v goes out as (v << 2) | (v >> 4), which munk
// shifts back to v.
#include <vector>

#include "pcx/pcx.h"
#include "vork/vork.h"

namespace {

constexpr uint8_t PcxVersion = 5;  // 3.0 and later: the one with the 256-colour palette
constexpr uint8_t PcxFieldPaletteInfo = 68;
constexpr uint8_t ColourPalette = 1;
constexpr uint8_t OnePlane = 1;
constexpr uint8_t PaddingByte = 0;
constexpr uint8_t LongestPcxRun = PcxCountMask;

FILE* Out = nullptr;
uint16_t Width = 0;
uint16_t BytesPerLine = 0;
uint8_t Trailer[1 + PaletteBytes];
std::vector<uint8_t> Coded;

void PutWord(uint8_t* bytes, uint8_t offset, uint16_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

// An even number of bytes per line, as the format asks, wherever that fits a word.
uint16_t LineBytesFor(uint16_t width) {
    uint32_t even = uint32_t(width) + (width & 1);
    return even > UINT16_MAX ? width : uint16_t(even);
}

}  // namespace

bool BeginPcx(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette) {
    Out = out;
    Width = width;
    BytesPerLine = LineBytesFor(width);
    uint8_t header[PcxHeaderBytes] = {};
    header[PcxFieldManufacturer] = PcxManufacturer;
    header[PcxFieldVersion] = PcxVersion;
    header[PcxFieldEncoding] = PcxRleEncoding;
    header[PcxFieldBitsPerPixel] = PcxBitsPerPixel;
    PutWord(header, PcxFieldXmax, uint16_t(width - 1));
    PutWord(header, PcxFieldYmax, uint16_t(height - 1));
    header[PcxFieldNPlanes] = OnePlane;
    PutWord(header, PcxFieldBytesPerLine, BytesPerLine);
    PutWord(header, PcxFieldPaletteInfo, ColourPalette);

    Trailer[0] = PcxPaletteMarker;
    for (uint16_t i = 0; i < PaletteBytes; ++i) Trailer[1 + i] = WidenDacLevel(palette[i]);
    Coded.reserve(size_t(BytesPerLine) * 2);
    return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

// Runs of 2 to 63 equal bytes, and every byte with both top bits set, go out as a count
// byte and the colour; any other byte as itself. No run reaches into the next scan line.
bool PutPcxRow(const uint8_t* row) {
    auto byteAt = [&](uint32_t x) { return x < Width ? row[x] : PaddingByte; };
    Coded.clear();
    uint32_t x = 0;
    while (x < BytesPerLine) {
        const uint8_t colour = byteAt(x);
        uint8_t run = 1;
        while (x + run < BytesPerLine && run < LongestPcxRun && byteAt(x + run) == colour) ++run;
        if (run > 1 || (colour & PcxRunFlag) == PcxRunFlag)
            Coded.push_back(uint8_t(PcxRunFlag | run));
        Coded.push_back(colour);
        x += run;
    }
    return std::fwrite(Coded.data(), 1, Coded.size(), Out) == Coded.size();
}

bool FinishPcx() { return std::fwrite(Trailer, 1, sizeof Trailer, Out) == sizeof Trailer; }
