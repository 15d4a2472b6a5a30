// Scans along a row's pixels a block at a time, for the encoder and the colour search.
//   FirstOtherThan   the first pixel that differs from a colour
//   FirstOfThree     the first pixel that two equal ones follow
//   IsOneColour      whether a block's pixels are all of one colour
//
// A block is a few machine words in one of the compiler's vector types: where the machine
// has vector registers the compiler keeps a block in them, elsewhere it works word by word.
// Equal bytes are found word-wide: the top bit of each byte of Equal's result says whether
// the two bytes there are equal, exactly, with no carry from one byte into the next.
#pragma once

#include <cstddef>
#include <cstdint>

using ScanWord = uintptr_t;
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
// The top bits of each word are gathered into one byte of a mask first, byte i of the word
// to bit i, so that finding the first is one count of trailing zeros and no branch.
inline uint8_t FirstFlagged(ScanBlock flags) {
    constexpr uint8_t WordBytes = sizeof(ScanWord);
    constexpr ScanWord Gather = [] {
        ScanWord gather = 0;
        for (uint8_t i = 0; i < WordBytes; ++i) gather |= ScanWord(1) << (i * 7 + WordBytes - 1);
        return gather;
    }();
    constexpr uint8_t GatheredAt = (WordBytes - 1) * 8;
    static_assert(ScanBlockBytes < 8 * WordBytes, "a bit for every byte, and one for none");
    ScanWord mask = 1;  // ends up at bit ScanBlockBytes: none of the bytes is flagged
    for (uint8_t word = ScanBlockWords; word-- > 0;) {
        mask = (mask << WordBytes) | (((flags[word] >> 7) * Gather) >> GatheredAt);
    }
    return uint8_t(__builtin_ctzl(mask));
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

// The first pixel of [from, end) that the next two equal, or end.
inline const uint8_t* FirstOfThree(const uint8_t* from, const uint8_t* end) {
    for (; end - from >= ScanBlockBytes + 2; from += ScanBlockBytes) {
        const ScanBlock next = LoadBlock(from + 1);
        const ScanBlock three = Equal(LoadBlock(from), next) & Equal(next, LoadBlock(from + 2));
        const uint8_t first = FirstFlagged(three);
        if (first != ScanBlockBytes) return from + first;
    }
    for (; end - from >= 3; ++from) {
        if (from[0] == from[1] && from[1] == from[2]) return from;
    }
    return end;
}

// The ScanBlockBytes pixels from block on.
inline bool IsOneColour(const uint8_t* block) {
    const ScanBlock differ = ~Equal(LoadBlock(block), Repeat(block[0])) & TopBits;
    ScanWord any = 0;
    for (uint8_t word = 0; word < ScanBlockWords; ++word) any |= differ[word];
    return any == 0;
}
