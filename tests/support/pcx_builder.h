// Test-only PCX files, built byte by byte from a valid default, so that a test states only
// what differs.
//   MakePcxHeader    the 128-byte header of an 8-bit RLE PCX of one plane
//   MakePcxFields    the first 16 bytes of a header, every field the header check reads given
//   MakePcx          a header, the given pixel bytes, and the palette trailer when given
//   SetPcxWord       change one header word (offsets from pcx/pcx.h, e.g. PcxFieldHDpi)
//   PaletteTrailer   the marker 12 and 768 levels
//   EncodeRuns       PCX run-length codes for a sequence of bytes
//   EncodePicture    a row-major picture as PCX pixel data, coded row by row
//   MakePicturePcx   a whole PCX of an indexed picture with its palette
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

// Manufacturer 10, Version 5, Encoding 1, 8 bits per pixel, Xmin = Ymin = 0,
// Xmax = width - 1, Ymax = height - 1 (a width of 0 gives Xmax = FFFFh), HDpi = VDpi = 0 (so
// the canvas is the picture), NPlanes 1, the given BytesPerLine, palette type 1.
Bytes MakePcxHeader(uint16_t width, uint16_t height, uint16_t bytesPerLine);

// Manufacturer, Version 5, Encoding, BitsPerPixel, Xmin, Ymin, Xmax, Ymax, HDpi, VDpi: a
// header cut after its resolution fields, for the header check's own cases.
Bytes MakePcxFields(uint8_t manufacturer, uint8_t encoding, uint8_t bits, uint16_t xmin,
                    uint16_t ymin, uint16_t xmax, uint16_t ymax, uint16_t hdpi = 0,
                    uint16_t vdpi = 0);

// palette: empty for a file without the trailer, else 768 8-bit levels (red, green, blue).
Bytes MakePcx(uint16_t width, uint16_t height, uint16_t bytesPerLine, const Bytes& body,
              const Bytes& palette = {});

void SetPcxWord(Bytes& file, size_t offset, uint16_t value);

// levels: 768 8-bit levels.
Bytes PaletteTrailer(const Bytes& levels);

// Runs of 2 to 63 equal bytes, and every single byte from C0h up, become a count byte and
// the colour; other bytes stay as they are. Runs never reach across calls, so coding a
// picture one row per call keeps every run within its row, as PCX writers do.
Bytes EncodeRuns(const Bytes& bytes);

// pixels: width x height colour indices, row by row. Each row is extended to bytesPerLine
// with the padding byte (when bytesPerLine is larger) and coded on its own.
Bytes EncodePicture(const Bytes& pixels, uint16_t width, uint16_t height, uint16_t bytesPerLine,
                    uint8_t padding = 0);

// BytesPerLine is the width rounded up to even, as PCX writers make it; palette as above.
Bytes MakePicturePcx(const Bytes& pixels, uint16_t width, uint16_t height, const Bytes& palette);
