// The two key bytes of a protected file, from the password.
//
// Both sums are taken in 16 bits that wrap and then read as signed values, so a sum of 32768
// or more counts as negative. Division and remainder truncate toward zero: for a negative
// sum every value after it is zero or negative, and a key is the low 8 bits of that two's
// complement value. Readers of protected files depend on exactly this arithmetic.
#include "common/conversion_state.h"
#include "encoding/protection.h"

namespace {

// One row per key: how the generator step is shortened and reduced.
struct KeyStep {
    int32_t MiddleScale;
    int32_t Modulus;
};

constexpr KeyStep RunKeyStep = {KeySplitBase, KeyModulus1};
constexpr KeyStep PaletteKeyStep = {PaletteKeyMiddleScale, PaletteKeyModulus};

// With s = q * D + r and the multiplier A * D + B, the step for the run key is
// (((r * A + q * B) mod D) * D + r * B) mod D * D, which equals (multiplier * s) mod D * D.
// |s| <= 32768, so |q| <= 3, |r| < D and no term reaches 2 * D * D.
uint8_t KeyFromSum(int16_t sum, const KeyStep& step) {
    int32_t s = sum;
    int32_t q = s / KeySplitBase;
    int32_t r = s % KeySplitBase;
    int32_t m = (r * KeyMultiplierHigh + q * KeyMultiplierLow) % KeySplitBase;
    int32_t t = (m * step.MiddleScale + r * KeyMultiplierLow) % step.Modulus;
    return uint8_t((t + KeyIncrement) % KeyModulus);
}

}  // namespace

// s1 = len * pw[1] + pw[1] + ... + pw[len]
// s2 = (len - 1) * pw[2] + 2 * pw[1] + ... + 2 * pw[len]
PasswordKeys KeysOf(const PasswordText& password) {
    uint16_t byteSum = 0;
    for (uint8_t i = 1; i <= password.Length; ++i) byteSum = uint16_t(byteSum + password.Bytes[i]);
    uint16_t s1 = uint16_t(password.Length * password.Bytes[1] + byteSum);
    uint16_t s2 = uint16_t((password.Length - 1) * password.Bytes[2] + 2 * byteSum);
    return {KeyFromSum(int16_t(s1), RunKeyStep), KeyFromSum(int16_t(s2), PaletteKeyStep)};
}

void DeriveKeys() {
    const PasswordKeys keys = KeysOf(State.Password);
    State.RunKey = keys.RunKey;
    State.PaletteKey = keys.PaletteKey;
}
