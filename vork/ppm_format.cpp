// PPM (binary, P6): red, green and blue of every pixel, 8 bits each.
#include <vector>

#include "vork/vork.h"

namespace {

constexpr size_t RgbBytes = 3;

FILE* Out = nullptr;
// Widened once in BeginPpm, so that PutPpmRow only looks up each pixel's three bytes.
uint8_t Colours[ColourCount][RgbBytes];
std::vector<uint8_t> Line;

}  // namespace

bool BeginPpm(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette) {
    Out = out;
    for (uint16_t entry = 0; entry < ColourCount; ++entry) {
        for (size_t c = 0; c < RgbBytes; ++c)
            Colours[entry][c] = WidenDacLevel(palette[entry * RgbBytes + c]);
    }
    // This size also tells PutPpmRow how many pixels to read from row: width 640 gives 1920 bytes,
    // and 1920 / 3 is 640 again.
    Line.resize(size_t(width) * RgbBytes);
    return std::fprintf(out, "P6\n%u %u\n255\n", unsigned(width), unsigned(height)) > 0;
}

bool PutPpmRow(const uint8_t* row) {
    uint8_t* at = Line.data();
    for (size_t x = 0; x < Line.size() / RgbBytes; ++x) {
        for (size_t c = 0; c < RgbBytes; ++c) *at++ = Colours[row[x]][c];
    }
    return std::fwrite(Line.data(), 1, Line.size(), Out) == Line.size();
}

// P6 has no trailer, and PutPpmRow has already handed over each row; the stream's buffer is not
// flushed here.
bool FinishPpm() { return true; }
