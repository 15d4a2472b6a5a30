// VORK files built byte by byte for the reader's tests, each stating only what it is made of.
//   MakeVork      the fixed part and the given chunks
//   Alternating   literals 1, 2, 1, 2, ...
//   Truncated     the first bytes of a file
//   TestPassword  a password of bytes 20h-FFh, spaces and high bytes included
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

// "VORKV3", width, height, the palette (768 levels), the escape word, then every chunk as its
// 16-bit length and its bytes.
Bytes MakeVork(uint16_t width, uint16_t height, uint16_t escape, const std::vector<Bytes>& chunks,
               const Bytes& palette = Bytes(768, 0));

Bytes Alternating(size_t count);

Bytes Truncated(Bytes file, size_t size);

// Never 7Fh, which munk's line reader takes as Backspace, so that the password also goes to
// munk and vork as a line of standard input.
Bytes TestPassword(size_t length, uint32_t seed);
