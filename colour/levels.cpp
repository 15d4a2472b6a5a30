// 8-bit levels and means brought to the nearest 6-bit DAC level.
#include "colour/quantise_steps.h"

uint8_t NearestLevel(uint8_t level) { return BestLevel(level, 1); }

uint8_t BestLevel(uint64_t sum, uint64_t count) {
    // The widened levels rise with v, so the distance falls, then rises: walk until it rises.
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
