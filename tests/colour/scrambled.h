// A fixed scramble of a number, for test pictures whose colours no quantiser can guess. Integer
// arithmetic alone, so that every compiler and target makes the same pictures from it.
#pragma once

#include <cstdint>

inline uint32_t Scrambled(uint32_t n) {
    n = (n ^ 61) ^ (n >> 16);
    n *= 9;
    n ^= n >> 4;
    n *= 0x27D4EB2D;
    return n ^ (n >> 15);
}
