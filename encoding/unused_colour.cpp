// The escape code of the stream: the lowest colour index that no pixel of the canvas has.
#include "encoding/conversion_state.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t ColourCount = 256;

// Pixels read in one turn of the walk. Between two pixels of a turn nothing but a bank
// switch can move the window, so the compiler works out the row's address and reads the
// current bank once a turn instead of once a pixel.
constexpr uint16_t PixelsPerTurn = 8;

}  // namespace

// Every pixel is read, row by row, in the order the encoder reads them afterwards.
void FindUnusedColour() {
    State.UnusedColour = NoUnusedColour;
    for (bool& used : State.ColourUsed) used = false;
    const uint16_t width = State.PictureWidth;
    const uint16_t height = State.PictureHeight;
    for (uint16_t y = 0; y < height; ++y) {
        uint16_t x = 0;
        for (; x + PixelsPerTurn <= width; x = uint16_t(x + PixelsPerTurn)) {
            for (uint16_t i = 0; i < PixelsPerTurn; ++i) {
                State.ColourUsed[GetPixel(uint16_t(x + i), y)] = true;
            }
        }
        for (; x < width; ++x) State.ColourUsed[GetPixel(x, y)] = true;
    }
    for (uint16_t colour = 0; colour < ColourCount; ++colour) {
        if (!State.ColourUsed[colour]) {
            State.UnusedColour = colour;
            return;
        }
    }
}
