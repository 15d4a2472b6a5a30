// Reading and writing PCX pictures: 8 bits per pixel, run-length encoded, with the 256-colour
// palette at the end of the file.
//   CheckPcxHeader   refuse unsuitable files; fix the canvas, the VBE mode and size class
//   DecodePcx        paint a PCX file onto the screen at (x0, y0); read its palette
//   LoadPcx          DecodePcx at (0, 0)
//   PcxWord          a little-endian header word
//
// Writing the same kind (writer.cpp), for vork export, the page and the tests' files:
//   PcxLineBytes     the BytesPerLine a writer gives a width
//   FillPcxHeader    the 128-byte header of a picture
//   CodePcxRow       one scan line, run-length coded
//   FillPcxTrailer   the marker and the palette, widened from the DAC's 6-bit levels
//
// Header fields (offsets, words little-endian): 0 Manufacturer (10), 1 Version, 2 Encoding
// (1 = RLE), 3 BitsPerPixel, 4 Xmin, 6 Ymin, 8 Xmax, 10 Ymax, 12 HDpi, 14 VDpi, 65 NPlanes,
// 66 BytesPerLine. Pixel data starts at 128. A byte with both top bits set (C0h) is a run
// of (byte AND 3Fh) pixels of the colour in the next byte; any other byte is one pixel. The
// palette is the last 769 bytes of the file: the marker 12, then 256 x red, green, blue.
//
// A decoded row is BytesPerLine bytes long when that is larger than the width
// (Xmax - Xmin + 1), else exactly the width. The decoder paints the width's columns and, when
// the row is longer, one padding byte in the column after the picture; further padding bytes
// are consumed and not painted. It stops once Ymax - Ymin + 1 rows are done. The pixel data
// ends where the palette starts, or at the end of a file without one; a file whose data ends
// before the last row is done is cut short. The decoder does not examine the planes: each
// plane of a scan line is a screen row of its own. The header check refuses a file with more
// than one plane (NPlanes, when the file reaches that far), and a file without the palette.
#pragma once

#include <cstdint>

#include "common/bytes.h"

constexpr uint16_t PcxHeaderBytes = 128;
constexpr uint8_t PcxManufacturer = 10;
constexpr uint8_t PcxRleEncoding = 1;
constexpr uint8_t PcxBitsPerPixel = 8;
constexpr uint8_t PcxMostPlanes = 1;  // NPlanes 0 and 1 are one plane of 8-bit indices
constexpr uint8_t PcxRunFlag = 0xC0;
constexpr uint8_t PcxCountMask = 0x3F;
constexpr uint8_t PcxPaletteMarker = 12;
constexpr uint16_t PcxPaletteTrailerBytes = 769;
// The header and the palette: a file that holds less has no palette.
constexpr uint16_t PcxSmallestWithPalette = PcxHeaderBytes + PcxPaletteTrailerBytes;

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
constexpr int16_t PcxCutShort = 2;     // the pixel data ends before the last row is done

extern int16_t PcxStatus;  // set by every DecodePcx

void CheckPcxHeader(const char* name);
// The palette goes to the card only when loadPalette is exactly LoadIntoCard.
constexpr uint8_t LoadIntoCard = 1;
void DecodePcx(const char* name, uint8_t loadPalette, uint16_t x0, uint16_t y0);
void LoadPcx(const char* name, uint8_t loadPalette);

// ---- Writing ----------------------------------------------------------------------------

constexpr uint8_t PcxWrittenVersion = 5;  // 3.0 and later: the one with the 256-colour palette

// The width made even, as the format asks, wherever that fits a word.
uint16_t PcxLineBytes(uint16_t width);
// Manufacturer 10, Version 5, Encoding 1, 8 bits per pixel, Xmin = Ymin = 0, Xmax = width -
// 1, Ymax = height - 1, HDpi = VDpi = 0, NPlanes 1, bytesPerLine, palette type 1; the rest 0.
void FillPcxHeader(uint8_t* header, uint16_t width, uint16_t height, uint16_t bytesPerLine);
// The width's pixels of row, then padding zeros up to bytesPerLine, coded into coded (room
// for 2 * bytesPerLine bytes); returns the bytes coded.
uint32_t CodePcxRow(const uint8_t* row, uint16_t width, uint16_t bytesPerLine, uint8_t* coded);
// PcxPaletteTrailerBytes bytes from 768 6-bit DAC levels.
void FillPcxTrailer(uint8_t* trailer, const uint8_t* palette);

inline uint16_t PcxWord(const uint8_t* header, uint8_t offset) {
    return LittleWord(header + offset);
}
