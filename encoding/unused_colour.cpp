// The escape code of the stream: the lowest colour index that no pixel of the canvas has.
#include "encoding/conversion_state.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t ColourCount = 256;

}  // namespace

// Every pixel is read, row by row, in the order the encoder reads them afterwards.
void FindUnusedColour() {
    State.UnusedColour = NoUnusedColour;
    for (bool& used : State.ColourUsed) used = false;
    for (uint16_t y = 0; y < State.PictureHeight; ++y) {
        for (uint16_t x = 0; x < State.PictureWidth; ++x) State.ColourUsed[GetPixel(x, y)] = true;
    }
    for (uint16_t colour = 0; colour < ColourCount; ++colour) {
        if (!State.ColourUsed[colour]) {
            State.UnusedColour = colour;
            return;
        }
    }
}
