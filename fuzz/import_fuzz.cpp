// vork import's way from picture bytes to an indexed picture, in-process: the format found
// from the first bytes, the header checked, the picture decoded by libpng, libjpeg-turbo,
// libwebp (a still WebP), vork's own GIF and BMP readers or libvips and its loaders, laid over
// a background, scaled to fit a box (shrunk on the way as it is decoded: a JPEG by its DCT,
// PNG, TIFF, PNM, BMP and GIF by blocks as their rows or passes come, WebP by libwebp), and
// quantised by the colour library.
//
// The input is the picture file, then one control byte: bits 0-1 choose the box (none,
// 64x48, 7x300, 1x1), bit 2 dithering, bits 3-7 the colour count (2 to 255).
// The background comes from the control byte too, so that alpha is laid over several.
//
// Every input must end, and when it decodes:
//   - the picture has 1 to 65535 columns and rows and at most 16777216 pixels, and three
//     levels per pixel;
//   - a fitted picture lies within its box and keeps the aspect ratio within a pixel;
//   - the quantised picture has the source's size, at most the colours asked for, every
//     index below its colour count, every palette level 0 to 63 and unused entries 0;
//   - its PSNR is a number of at least 0 dB, or infinite for an exact picture.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/support/harness.h"
#include "vork/import.h"

namespace {

constexpr uint8_t BoxMask = 0x03;
constexpr uint8_t DitherBit = 0x04;
constexpr uint8_t ColourShift = 3;
constexpr uint8_t HighestLevel = 63;

struct Box {
    uint32_t Width;
    uint32_t Height;
};
constexpr Box Boxes[] = {{0, 0}, {64, 48}, {7, 300}, {1, 1}};

void CheckFitted(const RgbPicture& before, const RgbPicture& after, const Box& box) {
    if (box.Width == 0 || (before.Width <= box.Width && before.Height <= box.Height)) {
        if (after.Width != before.Width || after.Height != before.Height)
            FuzzFinding("a picture within its box changed size");
        return;
    }
    if (after.Width > box.Width || after.Height > box.Height || after.Width == 0 ||
        after.Height == 0)
        FuzzFinding("fitted %ux%u into %ux%u as %ux%u", before.Width, before.Height, box.Width,
                    box.Height, after.Width, after.Height);
    // The proportion is kept within one pixel of either side.
    const int64_t error =
        int64_t(after.Width) * before.Height - int64_t(after.Height) * before.Width;
    if (std::llabs(error) > int64_t(before.Width > before.Height ? before.Width : before.Height))
        FuzzFinding("fitted %ux%u as %ux%u: the aspect ratio is lost", before.Width, before.Height,
                    after.Width, after.Height);
}

void CheckIndexed(const RgbPicture& source, const IndexedPicture& result, uint16_t colours) {
    if (result.Width != source.Width || result.Height != source.Height)
        FuzzFinding("quantised %ux%u as %ux%u", source.Width, source.Height, result.Width,
                    result.Height);
    if (result.ColourCount < 1 || result.ColourCount > colours)
        FuzzFinding("%u colours asked for, %u given", colours, result.ColourCount);
    if (result.Indices.size() != size_t(result.Width) * result.Height)
        FuzzFinding("%zu indices for %ux%u", result.Indices.size(), result.Width, result.Height);
    for (uint8_t index : result.Indices) {
        if (index >= result.ColourCount)
            FuzzFinding("index %u of %u colours", index, result.ColourCount);
    }
    for (size_t i = 0; i < sizeof result.Palette; ++i) {
        if (result.Palette[i] > HighestLevel) FuzzFinding("palette level %u", result.Palette[i]);
        if (i >= size_t(result.ColourCount) * 3 && result.Palette[i] != 0)
            FuzzFinding("unused palette entry %zu is not 0", i / 3);
    }
    const double psnr = MeasurePsnr(source, result);
    if (std::isnan(psnr) || psnr < 0) FuzzFinding("PSNR %f", psnr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!StartDecoding("import_fuzz", true)) FuzzFinding("libvips does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[size - 1];
    const size_t pictureBytes = size - 1;
    const int descriptor = memfd_create("picture", MFD_CLOEXEC);
    if (descriptor < 0) FuzzFinding("no memory file");
    if (write(descriptor, data, pictureBytes) != ssize_t(pictureBytes))
        FuzzFinding("the memory file takes no picture");

    DecodeRequest request;
    request.Background[0] = uint8_t(control * 37);
    request.Background[1] = control;
    request.Background[2] = uint8_t(~control);
    RgbPicture picture;
    const ImportFailure failure = DecodePicture(descriptor, request, picture);
    if (!failure.empty()) {
        close(descriptor);
        return 0;
    }
    if (picture.Width < 1 || picture.Width > MostSide || picture.Height < 1 ||
        picture.Height > MostSide || uint64_t(picture.Width) * picture.Height > MostPixels)
        FuzzFinding("decoded as %ux%u", picture.Width, picture.Height);
    if (picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        FuzzFinding("%zu bytes for %ux%u", picture.Pixels.size(), picture.Width, picture.Height);

    // The same file again with the box, which most formats meet partly while they are decoded.
    const Box& box = Boxes[control & BoxMask];
    const RgbPicture decoded = picture;
    request.FitWidth = box.Width;
    request.FitHeight = box.Height;
    if (box.Width != 0 && DecodePicture(descriptor, request, picture).empty())
        CheckFitted(decoded, picture, box);
    close(descriptor);

    QuantiseOptions options;
    options.Colours = uint16_t(2 + (control >> ColourShift) * 253 / 31);
    options.Dither = (control & DitherBit) != 0 ? Dithering::FloydSteinberg : Dithering::None;
    IndexedPicture result;
    QuantisePicture(picture, options, result);
    CheckIndexed(picture, result, options.Colours);
    return 0;
}
