// Quantises and composites a fixed set of pictures and prints a digest of every result, so
// that builds by different compilers and for different targets can be compared byte for byte.
// The pictures are made here with integer arithmetic alone; the program uses no OS call but
// standard output, so that it runs as a WASI module too.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "colour/colour.h"
#include "tests/colour/scrambled.h"

namespace {

// Smooth ramps with a little noise: many colours, as in a photograph.
RgbPicture MakeRamps(uint32_t width, uint32_t height) {
    RgbPicture picture{width, height, {}};
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t noise = Scrambled(y * width + x);
            int32_t levels[3] = {int32_t(x * 255 / width), int32_t(y * 255 / height),
                                 int32_t((x + y) * 127 / (width + height) + 64)};
            for (int channel = 0; channel < 3; channel++) {
                int32_t level = levels[channel] + int32_t(noise >> (channel * 8) & 15) - 8;
                picture.Pixels.push_back(uint8_t(level < 0 ? 0 : level > 255 ? 255 : level));
            }
        }
    }
    return picture;
}

// Blocks of a hundred colours.
RgbPicture MakeBlocks() {
    RgbPicture picture{80, 50, {}};
    for (uint32_t y = 0; y < 50; y++) {
        for (uint32_t x = 0; x < 80; x++) {
            uint32_t colour = Scrambled(y / 5 * 10 + x / 8);
            picture.Pixels.insert(picture.Pixels.end(),
                                  {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)});
        }
    }
    return picture;
}

uint64_t Digest(uint64_t digest, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i++) digest = (digest ^ bytes[i]) * 1099511628211u;
    return digest;
}

constexpr uint64_t DigestStart = 14695981039346656037u;

}  // namespace

int main() {
    const RgbPicture pictures[] = {MakeRamps(320, 240), MakeRamps(97, 61), MakeBlocks()};
    for (const RgbPicture& picture : pictures) {
        for (Dithering dither : {Dithering::None, Dithering::FloydSteinberg}) {
            for (uint16_t colours : {255, 64, 2}) {
                IndexedPicture result;
                QuantisePicture(picture, {colours, dither}, result);
                uint8_t count[2] = {uint8_t(result.ColourCount), uint8_t(result.ColourCount >> 8)};
                uint64_t digest = Digest(DigestStart, count, 2);
                digest = Digest(digest, result.Palette, sizeof result.Palette);
                digest = Digest(digest, result.Indices.data(), result.Indices.size());
                std::printf("%ux%u %u colours%s: %u, %016llx\n", picture.Width, picture.Height,
                            colours, dither == Dithering::None ? "" : " dithered",
                            result.ColourCount, static_cast<unsigned long long>(digest));
            }
        }
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < picture.Pixels.size(); i += 3) {
            rgba.insert(rgba.end(), {picture.Pixels[i], picture.Pixels[i + 1],
                                     picture.Pixels[i + 2], uint8_t(Scrambled(uint32_t(i)))});
        }
        const uint8_t background[3] = {10, 200, 77};
        RgbPicture composite;
        CompositeOver(rgba.data(), picture.Width, picture.Height, background, composite);
        std::printf("%ux%u composite: %016llx\n", picture.Width, picture.Height,
                    static_cast<unsigned long long>(
                        Digest(DigestStart, composite.Pixels.data(), composite.Pixels.size())));
    }
    return 0;
}
