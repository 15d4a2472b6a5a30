// Password protection of VORK files.
//   ReadPassword      the password dialogue; sets Password, RunKey and PaletteKey
//   DeriveKeys        RunKey and PaletteKey from Password
//   KeysOf            the two key bytes of any password
//   ScramblePalette   scramble Palette in place before it is written
//   ForgetPassword    clear the password and its keys from memory
//   ClearPassword     clear any password from memory
//   TripleKey, CheckByte   the key bytes of a protected stream, of State's password or of
//   TripleKeyOf, CheckByteOf   any password with its run key (inline)
//   CycleIndex        advance the 1-based password index, starting over past the length (inline)
//
// A protected file differs from a plain one in three places. Palette byte i (from 0 to 765;
// the last two bytes stay as they are) holds ((level + PaletteKey) mod 256) XOR pw[k]. The
// count byte of every triple is XORed with (pw[k] + RunKey) mod KeyModulus. The end byte is
// the check byte: ((pw[k] + RunKey) XOR (p mod KeyModulus)) XOR 1, low 8 bits, where p is
// the place of the last pixel in its chunk (the chunk's L - 2). The password index k runs
// 1, 2, ..., length, 1, ...: once per palette byte in the palette, once per triple in the
// stream, each from 1.
//
// The keys come from two weighted sums of the password bytes, each taken through one step of
// a decimal linear congruential generator, (KeyMultiplier * s) mod KeyModulus1, computed by
// splitting s and the multiplier at KeySplitBase so that every product stays in 32 bits. The
// constants are part of the file format: every reader of protected files uses the same ones.
#pragma once

#include <cstdint>

#include "common/conversion_state.h"
#include "encoding/vork_file.h"

constexpr uint8_t MinPasswordLength = 2;
// The password index of the palette and of the stream, pw[1] first: CycleIndex runs it
// 1, 2, ..., length, 1, ...
constexpr uint8_t FirstPasswordIndex = 1;

// k := k + 1 (mod 256); k := reset when the result is above max (unsigned).
inline void CycleIndex(uint8_t& k, uint8_t max, uint8_t reset) {
    k = uint8_t(k + 1);
    if (k > max) k = reset;
}

// The green and blue of colour 255 stay as they are; the format leaves them unscrambled.
constexpr uint16_t ScrambledPaletteBytes = PaletteBytes - 2;

constexpr int32_t KeySplitBase = 10000;          // D
constexpr int32_t KeyMultiplier = 31415821;      // the generator's multiplier
constexpr int32_t KeyMultiplierHigh = 3141;      // A, its quotient by D
constexpr int32_t KeyMultiplierLow = 5821;       // B, its remainder by D
constexpr int32_t KeyModulus1 = 100000000;       // M1 = D * D
constexpr int32_t PaletteKeyMiddleScale = 1000;  // E = D / 10
constexpr int32_t PaletteKeyModulus = 1000000;   // M2 = D * D / 100
constexpr int32_t KeyIncrement = 1;              // C
constexpr int32_t KeyModulus = 255;              // N

constexpr bool IsPowerOfTen(int32_t value) {
    while (value > 1 && value % 10 == 0) value /= 10;
    return value == 1;
}

static_assert(IsPowerOfTen(KeySplitBase));
static_assert(KeySplitBase <= 0x7FFFFFFF / 2 / KeySplitBase, "2 * D * D stays in 31 bits");
static_assert(KeyMultiplier > 0 && KeyMultiplier < KeySplitBase * KeySplitBase);
static_assert(KeyMultiplierHigh == KeyMultiplier / KeySplitBase);
static_assert(KeyMultiplierLow == KeyMultiplier % KeySplitBase);
static_assert(KeyModulus1 == KeySplitBase * KeySplitBase);
static_assert(PaletteKeyMiddleScale == KeySplitBase / 10);
static_assert(PaletteKeyModulus == KeySplitBase * KeySplitBase / 100);
static_assert(KeyModulus > 0 && KeyModulus < 256);

// The key byte of a triple's count, from password byte k: the sum is taken whole, up to
// 510, before the reduction.
inline uint8_t TripleKeyOf(const PasswordText& password, uint8_t runKey, uint8_t k) {
    return uint8_t((uint16_t(password.Bytes[k]) + runKey) % KeyModulus);
}

// The end byte of a protected stream checks the password against the place p of the last
// pixel in its chunk; here the sum is not reduced, only the result is cut to a byte.
inline uint8_t CheckByteOf(const PasswordText& password, uint8_t runKey, uint8_t k, uint16_t p) {
    uint16_t sum = uint16_t(password.Bytes[k] + runKey);
    return uint8_t((sum ^ (p % KeyModulus)) ^ StreamEndByte);
}

inline uint8_t TripleKey(uint8_t k) { return TripleKeyOf(State.Password, State.RunKey, k); }
inline uint8_t CheckByte(uint8_t k, uint16_t p) {
    return CheckByteOf(State.Password, State.RunKey, k, p);
}

struct PasswordKeys {
    uint8_t RunKey;
    uint8_t PaletteKey;
};

// password holds 2 bytes or more.
PasswordKeys KeysOf(const PasswordText& password);
void ReadPassword();
void DeriveKeys();
void ScramblePalette();
void ForgetPassword();
void ClearPassword(PasswordText& password);
