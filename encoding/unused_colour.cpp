// The escape code of the stream: the lowest colour index that no pixel of the canvas has.
#include "common/conversion_state.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

// A stretch of a row read from the screen at once, and pixels flagged in one turn of the loop,
// which is unrolled however the build weighs size against speed.
constexpr uint16_t PixelsPerTurn = 8;
uint8_t Stretch[StretchPixels];

}  // namespace

// Every pixel is read, row by row, in the order the encoder reads them afterwards. The flags
// are kept apart from State while the pixels are read: a store into State could change the
// stretch as far as the compiler knows, and would keep it from reading ahead.
void FindUnusedColour() {
    bool used[ColourCount] = {};
    const uint16_t width = State.PictureWidth;
    const uint16_t height = State.PictureHeight;
    for (uint16_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; x += StretchPixels) {
            const uint16_t count = uint16_t(width - x < StretchPixels ? width - x : StretchPixels);
            GetSpan(uint16_t(x), y, count, Stretch);
            uint16_t i = 0;
            for (; i + PixelsPerTurn <= count; i = uint16_t(i + PixelsPerTurn)) {
#pragma GCC unroll 8
                for (uint16_t k = 0; k < PixelsPerTurn; ++k) used[Stretch[i + k]] = true;
            }
            for (; i < count; ++i) used[Stretch[i]] = true;
        }
    }
    State.UnusedColour = NoUnusedColour;
    for (uint16_t colour = 0; colour < ColourCount; ++colour) {
        if (!used[colour] && State.UnusedColour == NoUnusedColour) State.UnusedColour = colour;
    }
}
