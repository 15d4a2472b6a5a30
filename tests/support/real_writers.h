// PCX files made by real PCX writers that nobody here wrote, netpbm's ppmtopcx and
// ImageMagick's convert (Debian packages netpbm and imagemagick), and what those tools read
// back from a PCX file.
//   PcxWriter             which tool writes, or reads
//   WriterName            the tool's name, for test names and messages
//   RealWritersPresent    both tools are installed
//   IndexedPicture        colour indices with a palette of 8-bit levels
//   WritePpm              the picture's colours as a binary PPM
//   WriteColoursPpm       red, green, blue per pixel as a binary PPM
//   ConvertToPcx          ImageMagick's PCX of an image file, with the options given
//   NetpbmToPcx           netpbm's PCX of a PPM, with the options given
//   QuantizePpm           netpbm's pnmquant: a PPM of at most so many colours
//   WritePcxFromColours   an 8-bit PCX of the picture's colours; the tool picks the palette
//   WritePcxWithPalette   an 8-bit PCX that keeps the picture's indices and palette
//   WriteTrueColourPcx    a PCX of three 8-bit colour planes (red, green, blue per scan line)
//   ReadPcxIndexed        indices and palette as ImageMagick reads them from a PCX
//   ReadPcxColours        red, green, blue per pixel as the tool's own reader gives them
//
// A tool that fails, or output that cannot be parsed, is a test failure (ADD_FAILURE), and
// the result is then empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pcx_builder.h"

enum class PcxWriter : uint8_t { Netpbm, ImageMagick };

const char* WriterName(PcxWriter writer);
bool RealWritersPresent();

struct IndexedPicture {
    uint16_t Width = 0;
    uint16_t Height = 0;
    Bytes Pixels;   // Width x Height indices, row by row
    Bytes Palette;  // 256 entries of red, green, blue, 8-bit levels
};

// Red, green, blue per pixel, row by row: the palette entries of the picture's indices.
Bytes ColoursOf(const IndexedPicture& picture);

void WritePpm(const IndexedPicture& picture, const std::string& path);
void WriteColoursPpm(uint16_t width, uint16_t height, const Bytes& colours,
                     const std::string& path);

// convert IMAGE OPTIONS... pcx:PCX, so convert chooses the planes, depth and palette itself
// unless the options say otherwise.
void ConvertToPcx(const std::string& imagePath, const std::vector<std::string>& options,
                  const std::string& pcxPath);
// ppmtopcx OPTIONS... PPM > PCX
void NetpbmToPcx(const std::string& ppmPath, const std::vector<std::string>& options,
                 const std::string& pcxPath);
// pnmquant COLOURS PPM > OUT
void QuantizePpm(const std::string& ppmPath, unsigned colours, const std::string& outPath);

// At most 256 different colours; both tools then write them exactly.
void WritePcxFromColours(PcxWriter writer, const IndexedPicture& picture,
                         const std::string& pcxPath);
// The palette's 256 colours must differ from each other: ppmtopcx finds each pixel's index
// by its colour.
void WritePcxWithPalette(PcxWriter writer, const IndexedPicture& picture,
                         const std::string& pcxPath);
void WriteTrueColourPcx(PcxWriter writer, const IndexedPicture& picture,
                        const std::string& pcxPath);

// Through ImageMagick's MAP format: the colormap (256 entries for an 8-bit PCX) and an index
// per pixel, exactly as they stand in the file.
IndexedPicture ReadPcxIndexed(const std::string& pcxPath);
// Through pcxtoppm or convert to PPM.
Bytes ReadPcxColours(PcxWriter reader, const std::string& pcxPath);
