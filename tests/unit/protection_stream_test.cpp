// The protected VORK file: exact bytes of small canvases with the password "ab", and the
// round trip through the test reader with many passwords.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/encode_canvas.h"
#include "tests/support/independent_reader.h"

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The zero palette scrambled with "ab" (palette key 184 = B8h): B8h XOR 61h = D9h and
// B8h XOR 62h = DAh in turn, the last two bytes left at 0.
Bytes ZeroPaletteScrambledWithAb() {
    Bytes palette(768, 0);
    for (size_t i = 0; i < 766; ++i) palette[i] = i % 2 == 0 ? 0xD9 : 0xDA;
    return palette;
}

// With "ab" the run key is 175: pw[1] + 175 = 272 (110h), 272 mod 255 = 17 (11h);
// pw[2] + 175 = 273 (111h), 273 mod 255 = 18 (12h).
// Check byte: low 8 bits of ((pw[k] + 175) XOR (p mod 255)) XOR 1.
struct ProtectedCase {
    const char* Name;
    uint16_t Width;
    uint16_t Height;
    Bytes Pixels;
    Bytes Stream;
};

const ProtectedCase ProtectedCases[] = {
    // Counts 3 XOR 11h = 12h (pw[1]), 4 XOR 12h = 16h (pw[2]); after two triples the index
    // is back at pw[1]: 110h XOR 7 XOR 1 = 116h -> 16h.
    {"FourByTwoColourFive",
     4,
     2,
     Bytes(8, 5),
     {0x00, 0x12, 0x05, 0x00, 0x16, 0x05, 0x05, 0x00, 0x16}},
    // Triples take pw[1], pw[2], pw[1]: 3 XOR 11h = 12h, 3 XOR 12h = 11h, 12h; the end
    // marker takes pw[2] (T = 3): 111h XOR 10 XOR 1 = 11Ah -> 1Ah.
    {"KeysAlternate",
     10,
     1,
     {5, 5, 5, 6, 6, 6, 5, 5, 5, 7},
     {0x00, 0x12, 0x05, 0x00, 0x11, 0x06, 0x00, 0x12, 0x05, 0x07, 0x00, 0x1A}},
    // No triple: the plain stream but for the check byte, from pw[1]: 110h XOR 5 XOR 1 = 114h.
    {"NoTriples", 1, 5, Bytes(5, 3), {0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x14}},
    // p = 1: 110h XOR 1 XOR 1 = 110h -> 10h.
    {"SinglePixel", 1, 1, {9}, {0x09, 0x00, 0x10}},
    // p = 255 reduces to 0: 110h XOR 0 XOR 1 -> 11h; p = 256 to 1: 110h XOR 1 XOR 1 -> 10h.
    {"CheckAtPlace255", 1, 255, Bytes(255, 3), Concat({Bytes(255, 3), {0x00, 0x11}})},
    {"CheckAtPlace256", 1, 256, Bytes(256, 3), Concat({Bytes(256, 3), {0x00, 0x10}})},
};

class ProtectedExample : public testing::TestWithParam<ProtectedCase> {};

TEST_P(ProtectedExample, WritesExactFile) {
    const ProtectedCase& example = GetParam();
    Bytes file = EncodeCanvas({example.Width, example.Height, example.Pixels}, {}, Text("ab"));
    Bytes expected = Concat({Text("VORKV3"), Word(example.Width), Word(example.Height),
                             ZeroPaletteScrambledWithAb(), Word(0),
                             Word(uint16_t(example.Stream.size())), example.Stream});
    EXPECT_EQ(file, expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, ProtectedExample, testing::ValuesIn(ProtectedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A canvas of pairs has no triple: both files carry the same stream up to the check byte.
// The palettes differ in every scrambled byte, and agree in the last two.
TEST(ProtectedFile, DiffersFromPlainOnlyWhereScrambled) {
    Canvas canvas{200, 50, {}};
    for (size_t i = 0; i < 200 * 50; ++i) canvas.Pixels.push_back(uint8_t(i / 2 % 2 + 1));
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
    Bytes plain = EncodeCanvas(canvas, palette);
    Bytes locked = EncodeCanvas(canvas, palette, Text("open sesame"));
    ASSERT_EQ(ReadVork(plain).Triples, 0u);
    ASSERT_EQ(plain.size(), locked.size());
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 10), Bytes(locked.begin(), locked.begin() + 10));
    int sameScrambled = 0;
    for (size_t i = 10; i < 10 + 766; ++i) sameScrambled += plain[i] == locked[i];
    EXPECT_LT(sameScrambled, 766 / 16);
    EXPECT_EQ(plain[10 + 766], locked[10 + 766]);
    EXPECT_EQ(plain[10 + 767], locked[10 + 767]);
    EXPECT_EQ(Bytes(plain.begin() + 778, plain.end() - 1),
              Bytes(locked.begin() + 778, locked.end() - 1));
    EXPECT_NE(plain.back(), locked.back());
}

// Passwords of bytes 20h-FFh, spaces and high bytes included.
Bytes RandomPassword(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0x20, 0xFF);
    Bytes password;
    for (size_t i = 0; i < length; ++i) password.push_back(uint8_t(byte(random)));
    return password;
}

// A wrong password: the same with its last byte changed.
Bytes Altered(Bytes password) {
    password.back() = uint8_t(password.back() == 0xFF ? 0x20 : password.back() + 1);
    return password;
}

struct LockedCase {
    const char* Name;
    Canvas Picture;
    Bytes Password;
};

const LockedCase LockedCases[] = {
    {"TwoBytes", RandomRunsCanvas(640, 480, 21, 40, 9), Text("ab")},
    {"TwoSpaces", RandomRunsCanvas(257, 300, 22, 300, 4), Text("  ")},
    {"ThreeBytes", RandomRunsCanvas(256, 255, 23, 6, 3), Text("xyz")},
    {"HighBytes", RandomRunsCanvas(800, 600, 24, 5, 12), Bytes(126, 0xFF)},
    {"Random57", RandomRunsCanvas(3, 13000, 25, 8, 5), RandomPassword(57, 1)},
    {"Random126", RandomRunsCanvas(40000, 1, 26, 900, 5), RandomPassword(126, 2)},
    {"Random126LongRuns", RandomRunsCanvas(255, 400, 27, 3000, 3), RandomPassword(126, 3)},
    {"SpacesAndHighBytes", RandomRunsCanvas(320, 200, 28, 12, 7), Text("  \x80\xA0 \xFE\xFF  ")},
};

class LockedRoundTrip : public testing::TestWithParam<LockedCase> {};

// With its password the reader gets palette and canvas back and the check byte matches;
// with a password one byte off it does not.
TEST_P(LockedRoundTrip, OnlyThePasswordReadsItBack) {
    const LockedCase& example = GetParam();
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 5 % 64);
    Bytes file = EncodeCanvas(example.Picture, palette, example.Password);

    VorkImage image = ReadProtectedVork(file, example.Password);
    ASSERT_EQ(image.Error, "");
    EXPECT_GT(image.Triples, 0u);
    EXPECT_EQ(image.Pixels, example.Picture.Pixels);
    EXPECT_EQ(image.Palette, palette);
    for (size_t i = 0; i + 1 < image.ChunkLengths.size(); ++i) {
        EXPECT_GE(image.ChunkLengths[i], 31996);
        EXPECT_LE(image.ChunkLengths[i], 31998);
    }

    EXPECT_NE(ReadProtectedVork(file, Altered(example.Password)).Error, "");
}

INSTANTIATE_TEST_SUITE_P(Passwords, LockedRoundTrip, testing::ValuesIn(LockedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without any triple only the check byte tells a wrong password.
TEST(LockedRoundTrip, CheckByteRefusesWrongPasswordWithoutTriples) {
    Bytes file = EncodeCanvas({1, 5, Bytes(5, 3)}, {}, Text("ab"));
    EXPECT_EQ(ReadProtectedVork(file, Text("ab")).Error, "");
    EXPECT_EQ(ReadProtectedVork(file, Text("ba")).Error, "wrong end byte (check failed)");
}

}  // namespace
