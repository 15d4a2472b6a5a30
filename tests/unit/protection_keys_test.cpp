// The key bytes of protected files, the palette scrambling and the clearing of the password,
// against values computed by hand from the derivation rules.
#include <gtest/gtest.h>

#include <string>

#include "common/conversion_state.h"
#include "encoding/protection.h"
#include "tests/support/independent_reader.h"

namespace {

void SetPassword(const Bytes& password) {
    State.Password = PasswordText{};
    State.Password.Length = uint8_t(password.size());
    for (size_t i = 0; i < password.size(); ++i) State.Password.Bytes[i + 1] = password[i];
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct KeyCase {
    const char* Name;
    Bytes Password;
    uint8_t RunKey;
    uint8_t PaletteKey;
};

// D = 10000, A = 3141, B = 5821, M1 = 10^8, E = 1000, M2 = 10^6, C = 1, N = 255.
// s1 = len * pw[1] + sum, s2 = (len - 1) * pw[2] + 2 * sum, in 16 bits read as signed.
// q = s div D, r = s mod D, m = (r * A + q * B) mod D,
// run key t = (m * D + r * B) mod M1, palette key t = (m * E + r * B) mod M2,
// key = low 8 bits of (t + 1) mod 255; div and mod truncate toward zero.
const KeyCase KeyCases[] = {
    // "ab": sum 97 + 98 = 195; s1 = 2 * 97 + 195 = 389, s2 = 1 * 98 + 390 = 488.
    // s1: q 0, r 389, m = 1221849 mod D = 1849, t = 18490000 + 2264369 = 20754369,
    //     20754370 mod 255 = 20754370 - 255 * 81389 = 175.
    // s2: q 0, r 488, m = 1532808 mod D = 2808, t = (2808000 + 2840648) mod M2 = 648648,
    //     648649 mod 255 = 648649 - 255 * 2543 = 184.
    {"SmallSums", Text("ab"), 175, 184},
    // Two spaces: sum 64; s1 = 64 + 64 = 128, s2 = 32 + 128 = 160.
    // s1: m = 402048 mod D = 2048, t = 20480000 + 745088 = 21225088,
    //     21225089 - 255 * 83235 = 164.
    // s2: m = 502560 mod D = 2560, t = (2560000 + 931360) mod M2 = 491360,
    //     491361 - 255 * 1926 = 231.
    {"TwoSpaces", Text("  "), 164, 231},
    // 126 x FFh: sum 32130; s1 = 32130 + 32130 = 64260 -> -1276 (top bit set);
    // s2 = 125 * 255 + 64260 = 96135 -> wraps past 65535 to 30599.
    // s1: q 0, r -1276, m = -4007916 mod D = -7916,
    //     t = (-79160000 - 7427596) mod M1 = -86587596, -86587595 mod 255 = -50 -> 206.
    // s2: q 3, r 599, m = (1881459 + 17463) mod D = 8922,
    //     t = (8922000 + 3486779) mod M2 = 408779, 408780 - 255 * 1603 = 15.
    {"NegativeRunSumWrappedPaletteSum", Bytes(126, 0xFF), 206, 15},
    // 44 x FFh: sum 11220; s1 = 44 * 255 + 11220 = 22440; s2 = 43 * 255 + 22440 = 33405
    // -> -32131 (top bit set).
    // s1: q 2, r 2440, m = (7664040 + 11642) mod D = 5682,
    //     t = 56820000 + 14203240 = 71023240, 71023241 - 255 * 278522 = 131.
    // s2: q -3, r -2131, m = (-6693471 - 17463) mod D = -934,
    //     t = (-934000 - 12404551) mod M2 = -338551, -338550 mod 255 = -165 -> 91.
    {"NegativePaletteSum", Bytes(44, 0xFF), 131, 91},
    // 100 x FFh: sum 25500; s1 = 51000 -> -14536; s2 = 99 * 255 + 51000 = 76245 -> 10709.
    // s1: q -1, r -4536, m = (-14247576 - 5821) mod D = -3397,
    //     t = (-33970000 - 26404056) mod M1 = -60374056, -60374055 = -255 * 236761 -> 0.
    // s2: q 1, r 709, m = (2226969 + 5821) mod D = 2790,
    //     t = (2790000 + 4127089) mod M2 = 917089, 917090 - 255 * 3596 = 110.
    {"NegativeQuotientZeroKey", Bytes(100, 0xFF), 0, 110},
    // "ab09" and "ab18": same length, pw[1], pw[2] and sum (97 + 98 + 105 = 300);
    // s1 = 4 * 97 + 300 = 688, s2 = 3 * 98 + 600 = 894.
    // s1: m = 2161008 mod D = 1008, t = 10080000 + 4004848 = 14084848,
    //     14084849 - 255 * 55234 = 179.
    // s2: m = 2808054 mod D = 8054, t = (8054000 + 5203974) mod M2 = 257974,
    //     257975 - 255 * 1011 = 170.
    {"EqualSumsFirst", Text("ab09"), 179, 170},
    {"EqualSumsSecond", Text("ab18"), 179, 170},
};

class KeyDerivation : public testing::TestWithParam<KeyCase> {};

// The test reader derives the keys its own way; it must agree with the hand values too.
TEST_P(KeyDerivation, GivesHandComputedKeys) {
    const KeyCase& example = GetParam();
    SetPassword(example.Password);
    DeriveKeys();
    EXPECT_EQ(State.RunKey, example.RunKey);
    EXPECT_EQ(State.PaletteKey, example.PaletteKey);
    VorkKeys reader = VorkKeysOf(example.Password);
    EXPECT_EQ(reader.Run, example.RunKey);
    EXPECT_EQ(reader.Palette, example.PaletteKey);
}

INSTANTIATE_TEST_SUITE_P(Passwords, KeyDerivation, testing::ValuesIn(KeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

Bytes ScrambledZeroPalette(const Bytes& password) {
    SetPassword(password);
    DeriveKeys();
    for (uint8_t& level : State.Palette) level = 0;
    ScramblePalette();
    return Bytes(State.Palette, State.Palette + PaletteBytes);
}

// "ab", palette key 184 (B8h): a zero level becomes B8h XOR 61h = D9h with pw[1] and
// B8h XOR 62h = DAh with pw[2]; 63 + 184 = 247 = F7h, XOR 62h = 95h; 72 + 184 = 256 wraps
// to 0, XOR 61h = 61h. Bytes 766 and 767 stay as they are.
TEST(ScramblePalette, MixesKeyAndPasswordIntoFirst766Bytes) {
    SetPassword(Text("ab"));
    DeriveKeys();
    for (uint8_t& level : State.Palette) level = 0;
    State.Palette[1] = 63;
    State.Palette[2] = 72;
    State.Palette[766] = 5;
    State.Palette[767] = 6;
    ScramblePalette();
    EXPECT_EQ(State.Palette[0], 0xD9);
    EXPECT_EQ(State.Palette[1], 0x95);
    EXPECT_EQ(State.Palette[2], 0x61);
    for (int i = 3; i < 766; ++i) EXPECT_EQ(State.Palette[i], i % 2 == 0 ? 0xD9 : 0xDA) << i;
    EXPECT_EQ(State.Palette[766], 5);
    EXPECT_EQ(State.Palette[767], 6);
}

// "abc", palette key 55 (37h; s2 = 2 * 98 + 588 = 784, m = 2544, t = 107664,
// 107665 - 255 * 422 = 55): the index runs 1, 2, 3, 1, ... so zero levels become
// 37h XOR 61h = 56h, 37h XOR 62h = 55h, 37h XOR 63h = 54h in turn; byte 765 takes pw[1].
TEST(ScramblePalette, PasswordIndexCyclesOverLength) {
    Bytes palette = ScrambledZeroPalette(Text("abc"));
    const uint8_t cycle[] = {0x56, 0x55, 0x54};
    for (int i = 0; i < 766; ++i) EXPECT_EQ(palette[i], cycle[i % 3]) << i;
    EXPECT_EQ(palette[765], 0x56);
    EXPECT_EQ(palette[766], 0);
    EXPECT_EQ(palette[767], 0);
}

// Equal keys, but the password bytes themselves still enter the palette: from byte 2 on.
TEST(ScramblePalette, EqualKeysStillScrambleDifferently) {
    Bytes first = ScrambledZeroPalette(Text("ab09"));
    Bytes second = ScrambledZeroPalette(Text("ab18"));
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(first[1], second[1]);
    EXPECT_NE(first[2], second[2]);
    EXPECT_NE(first[3], second[3]);
}

TEST(ForgetPassword, ClearsPasswordAndKeys) {
    SetPassword(Bytes(126, 'x'));
    DeriveKeys();
    ASSERT_NE(State.RunKey | State.PaletteKey, 0);
    ForgetPassword();
    EXPECT_EQ(State.Password.Length, 0);
    for (uint8_t byte : State.Password.Bytes) EXPECT_EQ(byte, 0);
    EXPECT_EQ(State.RunKey, 0);
    EXPECT_EQ(State.PaletteKey, 0);
}

}  // namespace
