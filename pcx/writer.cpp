// 8-bit PCX with run-length coding and the 256-colour palette at the end: the kind of PCX
// munk reads, so that munk converts it back to the same canvas, palette and pixels. The
// header, each scan line and the palette are made in the caller's buffers; the caller writes
// them out (vork export, the page).
//
// Both resolution fields are 0: munk takes them as lower bounds of its canvas, and 0 leaves
// the canvas the picture. Each scan line is coded on its own, with the padding byte that
// makes BytesPerLine even; munk paints that byte one column past the canvas, where the
// conversion never reads. A palette level v goes out as (v << 2) | (v >> 4), which munk
// shifts back to v.
#include "common/bytes.h"
#include "pcx/pcx.h"
#include "video/dac_level.h"

namespace {

constexpr uint8_t PcxFieldPaletteInfo = 68;
constexpr uint8_t ColourPalette = 1;
constexpr uint8_t OnePlane = 1;
constexpr uint8_t PaddingByte = 0;
constexpr uint8_t LongestPcxRun = PcxCountMask;

}  // namespace

// An even number of bytes per line, as the format asks, wherever that fits a word.
uint16_t PcxLineBytes(uint16_t width) {
    uint32_t even = uint32_t(width) + (width & 1);
    return even > UINT16_MAX ? width : uint16_t(even);
}

void FillPcxHeader(uint8_t* header, uint16_t width, uint16_t height, uint16_t bytesPerLine) {
    for (uint16_t i = 0; i < PcxHeaderBytes; ++i) header[i] = 0;
    header[PcxFieldManufacturer] = PcxManufacturer;
    header[PcxFieldVersion] = PcxWrittenVersion;
    header[PcxFieldEncoding] = PcxRleEncoding;
    header[PcxFieldBitsPerPixel] = PcxBitsPerPixel;
    PutLittleWord(header + PcxFieldXmax, uint16_t(width - 1));
    PutLittleWord(header + PcxFieldYmax, uint16_t(height - 1));
    header[PcxFieldNPlanes] = OnePlane;
    PutLittleWord(header + PcxFieldBytesPerLine, bytesPerLine);
    PutLittleWord(header + PcxFieldPaletteInfo, ColourPalette);
}

// Runs of 2 to 63 equal bytes, and every byte with both top bits set, go out as a count
// byte and the colour; any other byte as itself. No run reaches into the next scan line.
uint32_t CodePcxRow(const uint8_t* row, uint16_t width, uint16_t bytesPerLine, uint8_t* coded) {
    auto byteAt = [&](uint32_t x) { return x < width ? row[x] : PaddingByte; };
    uint32_t length = 0;
    uint32_t x = 0;
    while (x < bytesPerLine) {
        const uint8_t colour = byteAt(x);
        uint8_t run = 1;
        while (x + run < bytesPerLine && run < LongestPcxRun && byteAt(x + run) == colour) ++run;
        if (run > 1 || (colour & PcxRunFlag) == PcxRunFlag)
            coded[length++] = uint8_t(PcxRunFlag | run);
        coded[length++] = colour;
        x += run;
    }
    return length;
}

void FillPcxTrailer(uint8_t* trailer, const uint8_t* palette) {
    trailer[0] = PcxPaletteMarker;
    for (uint16_t i = 0; i < PcxPaletteTrailerBytes - 1; ++i)
        trailer[1 + i] = WidenDacLevel(palette[i]);
}
