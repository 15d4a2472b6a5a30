// Scans along a row's pixels a block at a time, for the encoder and the colour search.
//   FirstOtherThan   the first pixel that differs from a colour
//   FillWindow       where runs of three begin among a window of pixels
//   FirstOfThree     the first pixel that two equal ones follow, through a window
//   EndOfRun         the first pixel that differs from a run, through a window
//   IsOneColour      whether a block's pixels are all of one colour
//   FillWindowAvx2, FillWindowAvx512   FillWindow on 32- and 64-byte vectors, where the
//                    processor has them; the same windows
//
// A block is a few machine words in one of the compiler's vector types: where the machine
// has vector registers the compiler keeps a block in them, elsewhere it works word by word.
// Equal bytes are found word-wide: the top bit of each byte of Equal's result says whether
// the two bytes there are equal, exactly, with no carry from one byte into the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vector_path.h"

#if MUNK_WIDER_VECTORS
#include <immintrin.h>
#endif

using ScanWord = unsigned long;
static_assert(sizeof(ScanWord) == sizeof(unsigned long), "the word __builtin_ctzl takes");
constexpr uint8_t ScanBlockWords = 2;
using ScanBlock = ScanWord __attribute__((vector_size(ScanBlockWords * sizeof(ScanWord))));
constexpr uint8_t ScanBlockBytes = sizeof(ScanBlock);

constexpr ScanWord EachByte = ScanWord(~ScanWord(0)) / 0xFF;  // 01h in every byte
constexpr ScanWord TopBits = EachByte * 0x80;
constexpr ScanWord LowBits = EachByte * 0x7F;

inline ScanBlock LoadBlock(const uint8_t* pixels) {
    ScanBlock block;
    __builtin_memcpy(&block, pixels, sizeof block);
    return block;
}

// Bits 0-6 of a byte that differs somewhere add up with 7Fh to carry into bit 7, which
// stays within the byte; so bit 7 ends up clear exactly where a and b agree.
inline ScanBlock Equal(ScanBlock a, ScanBlock b) {
    const ScanBlock differ = a ^ b;
    return ~(((differ & LowBits) + LowBits) | differ | LowBits);
}

// The place of the first byte whose top bit is set, or ScanBlockBytes when there is none.
// The words are counted from the last, each one that has a flag taking the place over, so
// that the compiler can choose without a branch; the top bit keeps the count defined for a
// word without flags, whose place is not taken.
inline uint8_t FirstFlagged(ScanBlock flags) {
    constexpr ScanWord TopBit = ScanWord(1) << (sizeof(ScanWord) * 8 - 1);
    uint8_t first = ScanBlockBytes;
    for (uint8_t word = ScanBlockWords; word-- > 0;) {
        const unsigned bit = unsigned(__builtin_ctzl(flags[word] | TopBit));
        const uint8_t place = uint8_t(word * sizeof(ScanWord) + bit / 8);
        first = flags[word] != 0 ? place : first;
    }
    return first;
}

inline ScanBlock Repeat(uint8_t colour) { return ScanBlock{} + EachByte * colour; }

// The first pixel of [from, stop) that is not colour, or stop.
inline const uint8_t* FirstOtherThan(const uint8_t* from, const uint8_t* stop, uint8_t colour) {
    const ScanBlock run = Repeat(colour);
    for (; stop - from >= ScanBlockBytes; from += ScanBlockBytes) {
        const uint8_t other = FirstFlagged(~Equal(LoadBlock(from), run) & TopBits);
        if (other != ScanBlockBytes) return from + other;
    }
    while (from < stop && *from == colour) ++from;
    return from;
}

// Where runs begin and end among the pixels of a window: bit i of Threes is set when pixel
// Base + i and the two after it, all within the piece, are equal, and bit i of Ends when
// pixel Base + i differs from the one after it, within the piece. A window spans as many
// pixels as a word has bits, so that what is found there serves several searches; its last
// bit of Threes would need the pixel after the window, so runs of three are known for one
// pixel fewer.
constexpr uint8_t WindowPixels = sizeof(ScanWord) * 8;
constexpr uint8_t WindowThrees = WindowPixels - 1;

struct ScanWindow {
    const uint8_t* Base;  // nullptr until the first search
    ScanWord Threes;
    ScanWord Ends;
};

// The top bits of a block gathered into one byte per word, byte i of the word to bit i.
inline ScanWord GatherFlags(ScanBlock flags) {
    constexpr uint8_t WordBytes = sizeof(ScanWord);
    constexpr ScanWord Gather = [] {
        ScanWord gather = 0;
        for (uint8_t i = 0; i < WordBytes; ++i) gather |= ScanWord(1) << (i * 7 + WordBytes - 1);
        return gather;
    }();
    ScanWord mask = 0;
    for (uint8_t word = 0; word < ScanBlockWords; ++word) {
        const ScanWord gathered = ((flags[word] >> 7) * Gather) >> ((WordBytes - 1) * 8);
        mask |= gathered << (word * WordBytes);
    }
    return mask;
}

// The window from base on, for a piece that ends at end. Bit i of same says that pixel i
// equals pixel i + 1; a run of three begins where two such bits follow each other.
inline ScanWindow FillWindow(const uint8_t* base, const uint8_t* end) {
    ScanWord same = 0;
    uint8_t i = 0;
    for (; i < WindowPixels && end - (base + i) >= ScanBlockBytes + 1; i += ScanBlockBytes) {
        same |= GatherFlags(Equal(LoadBlock(base + i), LoadBlock(base + i + 1))) << i;
    }
    for (; i < WindowPixels && end - (base + i) >= 2; ++i) {
        same |= ScanWord(base[i] == base[i + 1]) << i;
    }
    const ScanWord known = i == WindowPixels ? ~ScanWord(0) : (ScanWord(1) << i) - 1;
    return ScanWindow{base, same & (same >> 1), ~same & known};
}

#if MUNK_WIDER_VECTORS
// A window with the pixel after it in the piece is one comparison of the pixels with the
// pixels one on: two of 32 bytes, or one of 64. Nearer the piece's end the words take it.
static_assert(WindowPixels == 64, "a window of one 64-byte vector, or of two of 32");

[[gnu::target("avx2")]] inline ScanWord SameAsNextAvx2(const uint8_t* pixels) {
    const __m256i these = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 1));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(these, next)));
}

[[gnu::target("avx2")]] inline ScanWindow FillWindowAvx2(const uint8_t* base, const uint8_t* end) {
    if (end - base <= WindowPixels) return FillWindow(base, end);
    const ScanWord same = SameAsNextAvx2(base) | SameAsNextAvx2(base + 32) << 32;
    return ScanWindow{base, same & (same >> 1), ~same};
}

[[gnu::target("avx512bw")]] inline ScanWindow FillWindowAvx512(const uint8_t* base,
                                                               const uint8_t* end) {
    if (end - base <= WindowPixels) return FillWindow(base, end);
    const ScanWord same =
        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(base), _mm512_loadu_si512(base + 1));
    return ScanWindow{base, same & (same >> 1), ~same};
}
#endif

using WindowFiller = ScanWindow (*)(const uint8_t*, const uint8_t*);

// The first pixel of [from, end) that the next two equal, or end; from never goes back
// between searches of one piece. Fill makes the windows.
template <WindowFiller Fill = FillWindow>
inline const uint8_t* FirstOfThree(ScanWindow& window, const uint8_t* from, const uint8_t* end) {
    while (end - from >= 3) {
        if (window.Base == nullptr || from < window.Base || from - window.Base >= WindowThrees) {
            window = Fill(from, end);
        }
        const ScanWord threes = window.Threes >> (from - window.Base);
        if (threes != 0) return from + __builtin_ctzl(threes);
        from = window.Base + WindowThrees;
    }
    return end;
}

// The first pixel of [from, stop) that is not colour, or stop, where the pixel before from
// has that colour and stop lies within the piece of the window's searches.
inline const uint8_t* EndOfRun(const ScanWindow& window, const uint8_t* from, const uint8_t* stop,
                               uint8_t colour) {
    if (window.Base != nullptr && from > window.Base && from - window.Base <= WindowPixels) {
        const ptrdiff_t last = from - 1 - window.Base;
        const ScanWord ends = window.Ends >> last;
        if (ends != 0) {
            const uint8_t* const end = window.Base + last + 1 + __builtin_ctzl(ends);
            return end < stop ? end : stop;
        }
        from = stop - window.Base < WindowPixels ? stop : window.Base + WindowPixels;
    }
    return FirstOtherThan(from, stop, colour);
}

// The ScanBlockBytes pixels from block on.
inline bool IsOneColour(const uint8_t* block) {
    const ScanBlock differ = ~Equal(LoadBlock(block), Repeat(block[0])) & TopBits;
    ScanWord any = 0;
    for (uint8_t word = 0; word < ScanBlockWords; ++word) any |= differ[word];
    return any == 0;
}
