// Reading PCX pictures: 8 bits per pixel, run-length encoded, with the 256-colour palette at
// the end of the file.
//   CheckPcxHeader   refuse unsuitable files; fix the canvas, the VBE mode and size class
//   DecodePcx        paint a PCX file onto the screen at (x0, y0); read its palette
//   LoadPcx          DecodePcx at (0, 0)
//
// Header fields (offsets, words little-endian): 0 Manufacturer (10), 1 Version, 2 Encoding
// (1 = RLE), 3 BitsPerPixel, 4 Xmin, 6 Ymin, 8 Xmax, 10 Ymax, 12 HDpi, 14 VDpi, 65 NPlanes,
// 66 BytesPerLine. Pixel data starts at 128. A byte with both top bits set (C0h) is a run
// of (byte AND 3Fh) pixels of the colour in the next byte; any other byte is one pixel. The
// palette is the last 769 bytes of the file: the marker 12, then 256 x red, green, blue.
#pragma once

#include <cstdint>

constexpr uint16_t PcxHeaderBytes = 128;
constexpr uint8_t PcxManufacturer = 10;
constexpr uint8_t PcxRleEncoding = 1;
constexpr uint8_t PcxBitsPerPixel = 8;
constexpr uint8_t PcxRunFlag = 0xC0;
constexpr uint8_t PcxCountMask = 0x3F;
constexpr uint8_t PcxPaletteMarker = 12;
constexpr uint16_t PcxPaletteTrailerBytes = 769;

extern int16_t PcxStatus;  // 0 decoded, -1 cannot open, 1 not an 8-bit PCX

void CheckPcxHeader(const char* name);
void DecodePcx(const char* name, uint8_t loadPalette, uint16_t x0, uint16_t y0);
void LoadPcx(const char* name, uint8_t loadPalette);
