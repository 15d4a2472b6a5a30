// The escape code of the stream: the lowest colour index that no pixel of the canvas has.
#include "common/conversion_state.h"
#include "encoding/span_scan.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

// A stretch of a row when the screen hands it over in a buffer.
uint8_t* const Stretch = StretchBuffer;

// Flags the colours of count pixels, a block at a time. A block of one colour, of which flat
// pictures are made, takes one flag.
void FlagColours(bool* used, const uint8_t* pixels, uint16_t count) {
    uint16_t i = 0;
    for (; i + ScanBlockBytes <= count; i = uint16_t(i + ScanBlockBytes)) {
        const uint8_t* const block = pixels + i;
        if (IsOneColour(block)) {
            used[block[0]] = true;
            continue;
        }
#pragma GCC unroll 16
        for (uint8_t k = 0; k < ScanBlockBytes; ++k) used[block[k]] = true;
    }
    for (; i < count; ++i) used[pixels[i]] = true;
}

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
            FlagColours(used, ReadSpan(uint16_t(x), y, count, Stretch), count);
        }
    }
    State.UnusedColour = NoUnusedColour;
    for (uint16_t colour = 0; colour < ColourCount; ++colour) {
        if (!used[colour] && State.UnusedColour == NoUnusedColour) State.UnusedColour = colour;
    }
}
