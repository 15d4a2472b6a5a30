// The distinct colours of a picture with their pixel counts, by a radix sort of the pixels.
#include <cstddef>
#include <memory>

#include "colour/quantise_steps.h"

namespace {

constexpr uint32_t DigitBits = 12;  // two passes over 24-bit colours
constexpr uint32_t DigitCount = 1u << DigitBits;

void SortByDigit(const uint32_t* from, uint32_t* to, size_t count, uint32_t shift) {
    std::vector<size_t> start(DigitCount + 1, 0);
    for (size_t i = 0; i < count; i++) start[(from[i] >> shift & (DigitCount - 1)) + 1]++;
    for (uint32_t digit = 0; digit < DigitCount; digit++) start[digit + 1] += start[digit];
    for (size_t i = 0; i < count; i++) to[start[from[i] >> shift & (DigitCount - 1)]++] = from[i];
}

}  // namespace

void CountColours(const RgbPicture& picture, ColourCounts& counts) {
    StepTimer timer(TimedStep::CountColours);
    size_t pixels = size_t(picture.Width) * picture.Height;
    // Both are written whole before they are read, so they are not cleared first.
    std::unique_ptr<uint32_t[]> packed(new uint32_t[pixels]);
    std::unique_ptr<uint32_t[]> sorted(new uint32_t[pixels]);
    const uint8_t* rgb = picture.Pixels.data();
    for (size_t i = 0; i < pixels; i++, rgb += 3) {
        packed[i] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    SortByDigit(packed.get(), sorted.get(), pixels, 0);
    SortByDigit(sorted.get(), packed.get(), pixels, DigitBits);

    counts.Colours.clear();
    counts.Counts.clear();
    for (size_t i = 0; i < pixels;) {
        size_t run = i + 1;
        while (run < pixels && packed[run] == packed[i]) run++;
        counts.Colours.push_back(packed[i]);
        counts.Counts.push_back(uint32_t(run - i));
        i = run;
    }
}
