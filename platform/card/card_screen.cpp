// The canvas the card holds: its memory from address 0 on, one logical scan line per row,
// each byte looked up in the DAC.
#include <cstddef>

#include "platform/card/card.h"

namespace {

constexpr uint8_t Opaque = 255;
constexpr uint16_t DacEntries = sizeof Card.Dac / 3;
static_assert(DacEntries == 256, "one DAC entry for every byte of a 256-colour page");

}  // namespace

CanvasSize ShownCanvas() {
    // The canvas is fitted to the scan line and the memory before it is shown; what would
    // lie outside either is cut off all the same, so that no read leaves the card.
    if (Card.ScanLineBytes == 0) return {0, 0};
    uint32_t rowsInMemory = CardMemoryBytes / Card.ScanLineBytes;
    CanvasSize canvas = {Card.CanvasWidth, Card.CanvasHeight};
    if (canvas.Width > Card.ScanLineBytes) canvas.Width = Card.ScanLineBytes;
    if (canvas.Height > rowsInMemory) canvas.Height = uint16_t(rowsInMemory);
    if (canvas.Width == 0 || canvas.Height == 0) return {0, 0};
    return canvas;
}

CanvasSize ReadCardCanvas(std::vector<uint8_t>& pixels) {
    uint8_t colours[DacEntries][RgbaBytes];
    for (uint16_t entry = 0; entry < DacEntries; ++entry) {
        for (uint8_t component = 0; component < 3; ++component)
            colours[entry][component] = WidenDacLevel(Card.Dac[entry * 3 + component]);
        colours[entry][3] = Opaque;
    }
    CanvasSize canvas = ShownCanvas();
    const uint8_t* memory = CardMemory();
    pixels.resize(size_t(canvas.Width) * canvas.Height * RgbaBytes);
    uint8_t* out = pixels.data();
    for (uint16_t y = 0; y < canvas.Height; ++y) {
        // Within the card: y < CardMemoryBytes / ScanLineBytes and Width <= ScanLineBytes.
        const uint8_t* row = memory + size_t(y) * Card.ScanLineBytes;
        for (uint16_t x = 0; x < canvas.Width; ++x) {
            const uint8_t* colour = colours[row[x]];
            for (uint8_t component = 0; component < RgbaBytes; ++component)
                *out++ = colour[component];
        }
    }
    return canvas;
}
