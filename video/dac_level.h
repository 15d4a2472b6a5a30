// The VGA DAC keeps 6 bits of each colour level; a display or a picture file takes 8.
//   DacLevelMask   the 6 bits the DAC keeps
//   WidenDacLevel  a 6-bit DAC level as 8 bits
#pragma once

#include <cstdint>

constexpr uint8_t DacLevelMask = 0x3F;

// The level's 6 bits with their top bits repeated below, so 63 becomes 255 and 0 stays 0.
constexpr uint8_t WidenDacLevel(uint8_t level) {
    level &= DacLevelMask;
    return uint8_t(level << 2 | level >> 4);
}

static_assert(WidenDacLevel(63) == 255 && WidenDacLevel(32) == 130 && WidenDacLevel(0) == 0);
