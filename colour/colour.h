// Pictures brought to the at most 255 colours of a VORK file, chosen in the 6-bit space of
// the VGA DAC, and measured against their source.
//   CompositeOver    straight-alpha RGBA over a background colour, into RGB
//   QuantisePicture  at most N colours as 6-bit DAC levels, and an index per pixel
//   MeasurePsnr      PSNR in dB of the indexed picture, its levels widened, against the source
//   MeasureSsim      mean SSIM of the same
//
// QuantisePicture takes Colours outside 2 to 255 as the nearer of the two. It gives the same
// bytes for the same picture and options on every compiler and target: integer arithmetic,
// and floating point only in steps whose rounding cannot differ. A picture of at most
// Colours distinct 6-bit colours (each channel taken to its nearest 6-bit level) keeps them
// exactly; otherwise the palette is optimised for the squared error between the 8-bit source
// and the widened levels, and each colour takes the entry of least squared error plus three
// quarters of its squared error of luma (0.299 red + 0.587 green + 0.114 blue), which keeps
// more of the picture's structure at a little squared error (the dither takes the nearest).
// A picture without pixels, or whose Pixels do not hold Width * Height * 3 bytes, gives a
// result of size 0 with no colours.
//
// MeasurePsnr is over red, green and blue together: infinity when every level matches.
// MeasureSsim is Wang and others' SSIM on luma (0.299 red + 0.587 green + 0.114 blue), with
// an 11 by 11 Gaussian window of deviation 1.5, averaged over the windows wholly inside the
// picture (one window of equal weights over a picture narrower or lower than 11). Both give
// NaN when the two pictures differ in size.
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
