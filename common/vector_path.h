// The widest blocks of bytes the processor compares at once, for the hot loops that have a
// path for each width: the decoder's sorting of code bytes, the encoder's search for runs.
//   VectorPathInUse   the path the loops take: AVX2 where the processor has it, unless chosen
//   ProcessorHas      whether the processor and the system run a path
//   UseVectorPath     take a path the processor has (the tests run each in turn)
//
// Every path gives the same bytes. The 8-byte words are the portable path, and the only one
// where the processor is no x86-64 (DOS, the page).
#pragma once

#include <cstdint>

// The wider paths are built on x86-64 where a long is 64 bits, the width of the scan words
// they fill (Linux; not 64-bit Windows, whose long is 32 bits).
#if defined(__x86_64__) && __SIZEOF_LONG__ == 8
#define MUNK_WIDER_VECTORS 1
#else
#define MUNK_WIDER_VECTORS 0
#endif

enum class VectorPath : uint8_t { Words, Avx2, Avx512 };
constexpr uint8_t VectorPaths = 3;

VectorPath VectorPathInUse();
bool ProcessorHas(VectorPath path);
// False, and nothing changes, for a path the processor does not have.
bool UseVectorPath(VectorPath path);
