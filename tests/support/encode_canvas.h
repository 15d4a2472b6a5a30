// Canvases for the encoder tests: made in memory, put on the emulated card, and turned into a
// VORK file by the encoder's procedures in the order the conversion sequence calls them.
//   PaintCanvas         set mode 107h and put the canvas on the screen at (0, 0)
//   EncodeCanvas        the whole VORK file of a canvas; protected when a password is given
//   FlatCanvas          one colour throughout
//   RandomRunsCanvas    runs of random lengths and colours, crossing rows freely
//   Concat, Word        expected file bytes: pieces joined, a little-endian word
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/bytes.h"

struct Canvas {
    uint16_t Width;
    uint16_t Height;
    Bytes Pixels;  // Width * Height, row-major
};

void PaintCanvas(const Canvas& canvas);

// palette: 768 levels, all zero when empty. The canvas must leave a colour unused.
Bytes EncodeCanvas(const Canvas& canvas, const Bytes& palette = {}, const Bytes& password = {});

Canvas FlatCanvas(uint16_t width, uint16_t height, uint8_t colour);

// Run lengths are 1 to longestRun; colours are 1 to colours (so 0 stays unused) when
// avoidZero, else 0 to colours - 1.
Canvas RandomRunsCanvas(uint16_t width, uint16_t height, uint32_t seed, uint32_t longestRun,
                        uint16_t colours, bool avoidZero = true);

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Word(uint16_t value) { return {uint8_t(value & 0xFF), uint8_t(value >> 8)}; }
