// Straight-alpha pictures laid over a background colour.
#include <cstddef>

#include "colour/colour.h"

namespace {

// value * alpha + background * (255 - alpha), divided by 255 and rounded to the nearest.
uint8_t BlendLevel(uint32_t value, uint32_t background, uint32_t alpha) {
    uint32_t sum = value * alpha + background * (255 - alpha);
    return uint8_t((sum + 127) / 255);
}

}  // namespace

void CompositeOver(const uint8_t* rgba, uint32_t width, uint32_t height,
                   const uint8_t background[3], RgbPicture& out) {
    size_t count = size_t(width) * height;
    out.Width = width;
    out.Height = height;
    out.Pixels.resize(count * 3);
    for (size_t i = 0; i < count; i++) {
        const uint8_t* pixel = rgba + i * 4;
        for (int channel = 0; channel < 3; channel++) {
            out.Pixels[i * 3 + channel] = BlendLevel(pixel[channel], background[channel], pixel[3]);
        }
    }
}
