// 8-bit levels and means brought to the nearest 6-bit DAC level.
#include <array>

#include "colour/quantise_steps.h"

namespace {

// The widened levels rise with v, so the distance to sum falls, then rises: walk until it rises.
// On a tie the lower level stays.
constexpr uint8_t WalkToLevel(uint64_t sum, uint64_t count) {
    uint8_t best = 0;
    uint64_t bestDistance = sum;
    for (uint8_t v = 1; v <= DacLevelMask; v++) {
        uint64_t widened = count * WidenDacLevel(v);
        uint64_t distance = widened > sum ? widened - sum : sum - widened;
        if (distance >= bestDistance) break;
        best = v;
        bestDistance = distance;
    }
    return best;
}

constexpr std::array<uint8_t, 256> NearestLevels = [] {
    std::array<uint8_t, 256> levels = {};
    for (int level = 0; level < 256; level++) levels[level] = WalkToLevel(uint64_t(level), 1);
    return levels;
}();

static_assert(NearestLevels[2] == 0 && NearestLevels[3] == 1 && NearestLevels[255] == 63);

}  // namespace

uint8_t NearestLevel(uint8_t level) { return NearestLevels[level]; }

uint8_t BestLevel(uint64_t sum, uint64_t count) { return WalkToLevel(sum, count); }

uint8_t RoundedMean(uint64_t sum, uint64_t count) {
    return uint8_t((2 * sum + count) / (2 * count));
}
