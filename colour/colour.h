// Pictures brought to the at most 255 colours of a VORK file, chosen in the 6-bit space of
// the VGA DAC, and measured against their source.
//   CompositeOver    straight-alpha RGBA over a background colour, into RGB
//   QuantisePicture  at most N colours as 6-bit DAC levels, and an index per pixel
//   MeasurePsnr      PSNR in dB of the indexed picture, its levels widened, against the source
//   MeasureSsim      mean SSIM of the same
#pragma once
#include <cstdint>
#include <vector>

struct RgbPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;  // red, green, blue per pixel, rows from the top, no padding
};

enum class Dithering : uint8_t { None, FloydSteinberg };

struct QuantiseOptions {
    uint16_t Colours = 255;  // 2 to 255
    Dithering Dither = Dithering::None;
};

struct IndexedPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t ColourCount = 0;      // palette entries in use; every index is below it
    uint8_t Palette[768] = {};     // 6-bit DAC levels 0-63, red, green, blue; unused entries 0
    std::vector<uint8_t> Indices;  // one per pixel, rows from the top
};

void CompositeOver(const uint8_t* rgba, uint32_t width, uint32_t height,
                   const uint8_t background[3], RgbPicture& out);
void QuantisePicture(const RgbPicture& source, const QuantiseOptions& options, IndexedPicture& out);
double MeasurePsnr(const RgbPicture& source, const IndexedPicture& result);
double MeasureSsim(const RgbPicture& source, const IndexedPicture& result);
