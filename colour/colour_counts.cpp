// The distinct colours of a picture with their pixel counts. The pixels go into buckets by
// the high half of their colour (red, and the high bits of green), each bucket keeping only
// the low half; a bucket's low halves are then counted in a table small enough to stay in
// the cache, and read out in ascending order through a bitmap of the halves seen. Colours
// come out ascending, as the buckets are in the order of their high halves.
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "colour/quantise_steps.h"

namespace {

// A bucket for each red level, so that the pixels are spread over few enough places for the
// processor to follow; its pixels keep green and blue, counted in a table of 256 KiB.
constexpr uint32_t LowBits = 16;
constexpr uint32_t HighCount = 1u << (24 - LowBits);
constexpr uint32_t LowCount = 1u << LowBits;
constexpr uint32_t WordBits = 64;
constexpr uint32_t SeenWords = LowCount / WordBits;
constexpr size_t Parts = 4;

uint32_t HighPart(const uint8_t* rgb) { return rgb[0]; }
uint16_t LowPart(const uint8_t* rgb) { return uint16_t(rgb[1] << 8 | rgb[2]); }

// The colours of one bucket, whose low halves are lows, appended to counts.
void CountBucket(uint32_t high, const uint16_t* lows, size_t count, uint32_t tally[LowCount],
                 ColourCounts& counts) {
    uint64_t seen[SeenWords] = {};
    for (size_t i = 0; i < count; i++) {
        tally[lows[i]]++;
        seen[lows[i] / WordBits] |= uint64_t(1) << (lows[i] % WordBits);
    }
    for (uint32_t word = 0; word < SeenWords; word++) {
        for (uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
            uint32_t low = word * WordBits + uint32_t(std::countr_zero(bits));
            counts.Colours.push_back(high << LowBits | low);
            counts.Counts.push_back(tally[low]);
            tally[low] = 0;
        }
    }
}

}  // namespace

void CountColours(const RgbPicture& picture, ColourCounts& counts) {
    StepTimer timer(TimedStep::CountColours);
    size_t pixels = size_t(picture.Width) * picture.Height;
    const uint8_t* rgb = picture.Pixels.data();
    // The pixels are taken in Parts runs at once, each with counters of its own: neighbouring
    // pixels mostly fall into one bucket, and a single counter would make each pixel wait
    // for the one before. Part p holds the pixels from p * length; the last takes the rest.
    size_t length = pixels / Parts;
    // Each part's pixels in each bucket, then where the part's next pixel of the bucket goes.
    std::unique_ptr<size_t[]> next(new size_t[Parts * HighCount]());
    for (size_t i = 0; i < length; i++) {
        for (size_t part = 0; part < Parts; part++) {
            next[part * HighCount + HighPart(rgb + (part * length + i) * 3)]++;
        }
    }
    for (size_t i = Parts * length; i < pixels; i++) {
        next[(Parts - 1) * HighCount + HighPart(rgb + i * 3)]++;
    }
    // Buckets in order, and within each the parts in order.
    std::unique_ptr<size_t[]> start(new size_t[HighCount + 1]);
    size_t place = 0;
    for (uint32_t high = 0; high < HighCount; high++) {
        start[high] = place;
        for (size_t part = 0; part < Parts; part++) {
            size_t count = next[part * HighCount + high];
            next[part * HighCount + high] = place;
            place += count;
        }
    }
    start[HighCount] = place;
    // Written whole before it is read, so it is not cleared first.
    std::unique_ptr<uint16_t[]> lows(new uint16_t[pixels]);
    for (size_t i = 0; i < length; i++) {
        for (size_t part = 0; part < Parts; part++) {
            const uint8_t* pixel = rgb + (part * length + i) * 3;
            lows[next[part * HighCount + HighPart(pixel)]++] = LowPart(pixel);
        }
    }
    for (size_t i = Parts * length; i < pixels; i++) {
        lows[next[(Parts - 1) * HighCount + HighPart(rgb + i * 3)]++] = LowPart(rgb + i * 3);
    }

    counts.Colours.clear();
    counts.Counts.clear();
    // Zeroed by calloc, which takes fresh pages for a table this large that the system gives
    // cleared: a picture of few colours touches only the pages of its own.
    std::unique_ptr<uint32_t, decltype(&std::free)> tally(
        static_cast<uint32_t*>(std::calloc(LowCount, sizeof(uint32_t))), &std::free);
    if (!tally) std::abort();
    for (uint32_t high = 0; high < HighCount; high++) {
        size_t count = start[high + 1] - start[high];
        if (count != 0) CountBucket(high, lows.get() + start[high], count, tally.get(), counts);
    }
}
