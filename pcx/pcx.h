// Reading PCX pictures: 8 bits per pixel, run-length encoded, with the 256-colour palette at
// the end of the file.
//   CheckPcxHeader   refuse unsuitable files; fix the canvas, the VBE mode and size class
//   ChooseDisplayMode  the VBE mode and size class for a canvas height
//   DecodePcx        paint a PCX file onto the screen at (x0, y0); read its palette
//   LoadPcx          DecodePcx at (0, 0)
//   PcxWord          a little-endian header word
//
// Header fields (offsets, words little-endian): 0 Manufacturer (10), 1 Version, 2 Encoding
// (1 = RLE), 3 BitsPerPixel, 4 Xmin, 6 Ymin, 8 Xmax, 10 Ymax, 12 HDpi, 14 VDpi, 65 NPlanes,
// 66 BytesPerLine. Pixel data starts at 128. A byte with both top bits set (C0h) is a run
// of (byte AND 3Fh) pixels of the colour in the next byte; any other byte is one pixel. The
// palette is the last 769 bytes of the file: the marker 12, then 256 x red, green, blue.
//
// The decoder paints (Xmax - Xmin + 1) + 1 bytes per row when BytesPerLine is larger than
// the width (the padding byte lands in the column after the picture), else exactly the
// width, and stops once Ymax - Ymin + 1 rows are done. The decoder does not examine the
// planes: each plane of a scan line is a screen row of its own. The header check refuses a
// file with more than one plane (NPlanes, when the file reaches that far).
#pragma once

#include <cstdint>

constexpr uint16_t PcxHeaderBytes = 128;
constexpr uint8_t PcxManufacturer = 10;
constexpr uint8_t PcxRleEncoding = 1;
constexpr uint8_t PcxBitsPerPixel = 8;
constexpr uint8_t PcxMostPlanes = 1;  // NPlanes 0 and 1 are one plane of 8-bit indices
constexpr uint8_t PcxRunFlag = 0xC0;
constexpr uint8_t PcxCountMask = 0x3F;
constexpr uint8_t PcxPaletteMarker = 12;
constexpr uint16_t PcxPaletteTrailerBytes = 769;

// Offsets of the header fields.
enum PcxField : uint8_t {
    PcxFieldManufacturer = 0,
    PcxFieldVersion = 1,
    PcxFieldEncoding = 2,
    PcxFieldBitsPerPixel = 3,
    PcxFieldXmin = 4,
    PcxFieldYmin = 6,
    PcxFieldXmax = 8,
    PcxFieldYmax = 10,
    PcxFieldHDpi = 12,
    PcxFieldVDpi = 14,
    PcxFieldNPlanes = 65,
    PcxFieldBytesPerLine = 66,
};

constexpr int16_t PcxDecoded = 0;      // whatever became of the palette
constexpr int16_t PcxCannotOpen = -1;  // nothing painted, nothing to close
constexpr int16_t PcxNotEightBit = 1;  // Manufacturer is not 10 or BitsPerPixel not 8

extern int16_t PcxStatus;  // set by every DecodePcx

void CheckPcxHeader(const char* name);
// Sets VesaMode and SizeClass; a height of 0 leaves both as they are.
void ChooseDisplayMode(uint16_t height);
// The palette goes to the card only when loadPalette is exactly 1.
void DecodePcx(const char* name, uint8_t loadPalette, uint16_t x0, uint16_t y0);
void LoadPcx(const char* name, uint8_t loadPalette);

inline uint16_t PcxWord(const uint8_t* header, uint8_t offset) {
    return uint16_t(header[offset] | header[offset + 1] << 8);
}
