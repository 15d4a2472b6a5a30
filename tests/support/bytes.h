// Files as the tests, the fuzz targets and the benchmarks build and read them.
//   Bytes    the bytes of a file
//   WordAt   a little-endian 16-bit word of them
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Bytes past the end read as 0, so that a cut file gives a word and no fault.
inline uint16_t WordAt(const Bytes& bytes, size_t offset) {
    const uint8_t low = offset < bytes.size() ? bytes[offset] : 0;
    const uint8_t high = offset + 1 < bytes.size() ? bytes[offset + 1] : 0;
    return uint16_t(low | high << 8);
}
