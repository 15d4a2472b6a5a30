// The core's VORK reader, in this process: files built byte by byte, each with the pixels or
// the fault it must give, and files the writer made, read back pixel for pixel against the
// canvas and the tests' own reader.
#include "reader/vork_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/conversion_state.h"
#include "encoding/protection.h"
#include "tests/support/encode_canvas.h"
#include "tests/support/independent_reader.h"
#include "tests/support/run_munk.h"
#include "tests/support/vork_files.h"

namespace {

// Checks a decoder for an escape-coded picture format through tables of cases run as parameterised
// tests. ReadFile is the one way in: it writes the bytes to disk, opens them, reads the header
// and, if that succeeds, the stream, while TakeRow gathers the rows. What came out is split
// between the returned ReadBack and the global Reading, which holds the header fields and counts
// of the latest read. A test must therefore check Reading before it calls ReadFile again. Good and
// bad files are spelled out as chunks, while the written ones come from EncodeCanvas and are
// checked by a second reader first.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct ReadBack {
    // The header's fault, or the stream's result when the header read without one.
    VorkFault Fault = VorkFault::None;
    VorkFault StreamFault = VorkFault::None;
    Bytes Pixels;  // the rows given out, joined
    // Also the row number TakeRow expects next.
    uint32_t RowsTaken = 0;
};

// The row callback has no argument for a destination, so the rows are collected here. ReadFile
// resets it before each read and returns a copy, which a later read leaves alone.
ReadBack Taken;

void TakeRow(uint16_t y, const uint8_t* row) {
    EXPECT_EQ(y, Taken.RowsTaken) << "rows come in order";
    // The row holds Reading.Width pixels, so joining rows without padding gives the same layout as
    // the expected pixel lists.
    Taken.Pixels.insert(Taken.Pixels.end(), row, row + Reading.Width);
    ++Taken.RowsTaken;
}

// The reader over the file's bytes, as a caller does it: the fixed part, a row buffer, the
// stream, a protected file with its password.
ReadBack ReadFile(const Bytes& bytes, const Bytes& password = {}) {
    // Every read overwrites this same file, so two reads in one directory must not overlap.
    std::string path = TempDir() + "/picture.vrk";
    WriteFileBytes(path, bytes);
    FileHandle file = 0;
    EXPECT_EQ(SysOpenForReading(path.c_str(), file), 0);
    PasswordText text = {};
    text.Length = uint8_t(password.size());
    // The password's bytes start at index 1; index 0 keeps its zero.
    for (size_t i = 0; i < password.size(); ++i) text.Bytes[i + 1] = password[i];

    Taken = ReadBack{};
    // An empty password passes nullptr, which reads the file as plain.
    Taken.Fault = ReadVorkHeader(file, password.empty() ? nullptr : &text);
    // The buffer can be sized only now, as ReadVorkHeader is what sets the width. It has to
    // outlive ReadVorkStream, which is given a bare pointer to it.
    Bytes row(Reading.Width);
    if (Taken.Fault == VorkFault::None) {
        Reading.Row = row.data();
        Reading.TakeRow = TakeRow;
        Taken.Fault = ReadVorkStream(file);
    }
    // Kept beside Fault so that a test can tell whether the fault reported came from the stream or
    // from the layout.
    Taken.StreamFault = Reading.StreamFault;
    SysCloseFile(file);
    return Taken;
}

// ---- Files that read back ---------------------------------------------------------------

struct GoodCase {
    const char* Name;
    Bytes File;
    Bytes Pixels;
    // The end marker counts as neither: a stream is Literals bytes, three for each triple and two
    // for the marker.
    uint32_t Literals, Triples;
};

// With escape 0, the bytes 0, 3, 5 are a run of three pixels of colour 5, and 0, 1 at the end is
// the marker. The first case is thus 3 + 4 + 1 = 8 pixels. RunsAcrossRows gives 255 + 44 = 299
// pixels, then a run of 255 that takes the last pixel of row 0, then 45 and one literal, 600 in
// all. Chunks before the last may hold 31996, 31997 or 31998 bytes.
const GoodCase GoodCases[] = {
    {"FourByTwoColourFive",
     MakeVork(4, 2, 0, {{0x00, 0x03, 0x05, 0x00, 0x04, 0x05, 0x05, 0x00, 0x01}}), Bytes(8, 5), 1,
     2},
    // The last pixel of row 0 opens a run that takes in 254 pixels of row 1.
    {"RunsAcrossRows",
     MakeVork(300, 2, 0,
              {{0x00, 0xFF, 0x07, 0x00, 0x2C, 0x07, 0x00, 0xFF, 0x07, 0x00, 0x2D, 0x07, 0x07, 0x00,
                0x01}}),
     Bytes(600, 7), 1, 4},
    {"OneColumn", MakeVork(1, 5, 0, {{3, 3, 3, 3, 3, 0, 1}}), Bytes(5, 3), 5, 0},
    {"OnePixel", MakeVork(1, 1, 4, {{9, 4, 1}}), {9}, 1, 0},
    // A full chunk of literals, then a last chunk of just the last pixel and the end marker.
    {"LastChunkOfThree", MakeVork(31997, 1, 0, {Alternating(31996), {1, 0, 1}}), Alternating(31997),
     31997, 0},
    {"FullChunksOfEachLength",
     MakeVork(47996, 2, 0, {Alternating(31996), Alternating(31997), Alternating(31998), {1, 0, 1}}),
     Concat({Alternating(31996), Alternating(31997), Alternating(31998), {1}}), 95992, 0},
    // Colour 0 is a pixel like any other once the escape is another colour.
    {"EscapeNotZero", MakeVork(3, 1, 200, {{0, 0, 0, 200, 1}}), {0, 0, 0}, 3, 0},
};

// GoogleTest finds this by overload and prints the case's name in place of its bytes.
void PrintTo(const GoodCase& row, std::ostream* out) { *out << row.Name; }

class GoodFile : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodFile, ReadsBackEveryPixel) {
    const GoodCase& example = GetParam();
    ReadBack read = ReadFile(example.File);
    // Stops the test here, as pixels and counts after a fault would only add noise.
    ASSERT_EQ(read.Fault, VorkFault::None) << VorkFaultText(read.Fault);
    EXPECT_EQ(read.Pixels, example.Pixels);
    EXPECT_EQ(Reading.Literals, example.Literals);
    EXPECT_EQ(Reading.Triples, example.Triples);
    EXPECT_EQ(Reading.EndByte, 1);
    EXPECT_EQ(Reading.FileBytes, example.File.size());
    // The fixed part is 780 bytes and each chunk has a two-byte length before it. The first case
    // is 780 + 2 + 9 = 791 bytes.
    EXPECT_EQ(780 + 2 * Reading.Chunks + Reading.StreamBytes, example.File.size());
}

// The generator's names become part of the test names, so each must be unique within its table and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Examples, GoodFile, testing::ValuesIn(GoodCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Files that are refused -------------------------------------------------------------

Bytes WithPaletteByte(size_t index, uint8_t level) {
    Bytes palette(768, 0);
    palette[index] = level;
    return palette;
}

// 785 bytes: 780 fixed, two of length and three of stream. The truncated cases count from these
// sizes. It must stay above BadCases, which is initialised from it in order of definition.
const Bytes OnePixel = MakeVork(1, 1, 0, {{9, 0, 1}});

struct BadCase {
    const char* Name;
    Bytes File;
    VorkFault Fault;
};

// Each file is built to reach its own fault past the checks before it. GIF8 is shorter than the
// magic yet is NotVork, because its bytes already differ, while a bare magic is ShortFile. A
// three-byte chunk is taken as the last one, so whatever follows it is BytesAfterLastChunk. In
// TripleSplitAcrossChunks the first chunk has a valid 31996 bytes but ends after a triple's escape
// and count. In EndMarkerTooEarly the bytes 0, 1, 2 read as a run of one, hence ShortRun.
const BadCase BadCases[] = {
    {"Empty", {}, VorkFault::ShortFile},
    {"MagicOnly", Text("VORKV3"), VorkFault::ShortFile},
    {"OneByteShortOfFixedPart", Truncated(OnePixel, 779), VorkFault::ShortFile},
    {"WrongMagic", Concat({Text("VORKV4"), Bytes(OnePixel.begin() + 6, OnePixel.end())}),
     VorkFault::NotVork},
    {"ShortOtherFile", Text("GIF8"), VorkFault::NotVork},
    {"WidthZero", MakeVork(0, 1, 0, {{9, 0, 1}}), VorkFault::NoPixels},
    {"HeightZero", MakeVork(1, 0, 0, {{9, 0, 1}}), VorkFault::NoPixels},
    {"EscapeWordAbove255", MakeVork(1, 1, 0x100, {{9, 0, 1}}), VorkFault::EscapeAbove255},
    {"FixedPartOnly", Truncated(OnePixel, 780), VorkFault::NoStream},
    {"HalfALength", Truncated(OnePixel, 781), VorkFault::ChunkPastEnd},
    {"ChunkOfNothing", MakeVork(1, 1, 0, {{}}), VorkFault::ChunkLength},
    {"ChunkOfTwo", MakeVork(1, 1, 0, {{0, 1}}), VorkFault::ChunkLength},
    {"ChunkOf31999", MakeVork(31998, 1, 0, {Concat({Alternating(31997), {0, 1}})}),
     VorkFault::ChunkLength},
    {"ChunkPastTheEnd", Truncated(OnePixel, OnePixel.size() - 1), VorkFault::ChunkPastEnd},
    {"BytesAfterLastChunk", Concat({OnePixel, {1, 2, 3}}), VorkFault::BytesAfterLastChunk},
    {"ShortChunkBeforeLast", MakeVork(4, 1, 0, {{1, 2}, {3, 4, 0, 1}}), VorkFault::ChunkLength},
    {"ShortChunkOfThreeBeforeLast", MakeVork(4, 1, 0, {{1, 2, 3}, {4, 0, 1}}),
     VorkFault::BytesAfterLastChunk},
    {"TripleSplitAcrossChunks",
     MakeVork(40000, 1, 0,
              {Concat({Alternating(31994), {0, 5}}), Concat({{7}, Alternating(8000), {0, 1}})}),
     VorkFault::SplitCode},
    {"TripleIntoTheEndMarker", MakeVork(6, 1, 0, {{1, 0, 5, 0, 1}}), VorkFault::SplitCode},
    {"RunOfTheEscape", MakeVork(4, 1, 0, {{0, 3, 0, 1, 0, 1}}), VorkFault::RunOfEscape},
    {"LastChunkWithoutMarker", MakeVork(3, 1, 0, {{5, 7, 1}}), VorkFault::NoEndMarker},
    {"LastPixelInRun", MakeVork(3, 1, 0, {{0, 3, 5, 0, 1}}), VorkFault::LastPixelInRun},
    {"LastPixelsInRunAfterLiteral", MakeVork(4, 1, 0, {{7, 0, 3, 5, 0, 1}}),
     VorkFault::LastPixelInRun},
    // What a password would decide, read as plain.
    {"PaletteLevel64", MakeVork(1, 1, 0, {{9, 0, 1}}, WithPaletteByte(767, 64)),
     VorkFault::PaletteLevel},
    {"RunOfTwoAsTriple", MakeVork(3, 1, 0, {{0, 2, 5, 5, 0, 1}}), VorkFault::ShortRun},
    {"RunOfNothing", MakeVork(1, 1, 0, {{0, 0, 5, 9, 0, 1}}), VorkFault::ShortRun},
    {"EndMarkerTooEarly", MakeVork(5, 1, 0, {{1, 0, 1, 2, 3, 0, 1}}), VorkFault::ShortRun},
    {"RunPastTheCanvas", MakeVork(4, 1, 0, {{0, 5, 7, 7, 0, 1}}), VorkFault::RunPastCanvas},
    {"PixelPastTheCanvas", MakeVork(2, 1, 0, {{1, 2, 3, 0, 1}}), VorkFault::TooManyPixels},
    {"TooFewPixels", MakeVork(3, 1, 0, {{1, 2, 0, 1}}), VorkFault::TooFewPixels},
    {"EndByteNotOne", MakeVork(1, 1, 0, {{9, 0, 2}}), VorkFault::EndMarkerWrong},
};

void PrintTo(const BadCase& row, std::ostream* out) { *out << row.Name; }

class BadFile : public testing::TestWithParam<BadCase> {};

TEST_P(BadFile, IsRefusedForWhatIsWrong) {
    const BadCase& example = GetParam();
    ReadBack read = ReadFile(example.File);
    EXPECT_EQ(read.Fault, example.Fault)
        << VorkFaultText(read.Fault) << " instead of " << VorkFaultText(example.Fault);
}

// Read with a password, every fault of what the password decides is a wrong password; the
// layout's faults stay what they are.
TEST_P(BadFile, WithAPasswordLayoutFaultsStayAndTheRestReadAsWrongPassword) {
    const BadCase& example = GetParam();
    ReadBack read = ReadFile(example.File, Text("ab"));
    // Relies on the order of VorkFault: layout faults come before PaletteLevel, and those a
    // password decides from there on. A new fault must be placed on the right side of it.
    bool layout = example.Fault < VorkFault::PaletteLevel;
    if (layout) {
        EXPECT_EQ(read.Fault, example.Fault) << VorkFaultText(read.Fault);
    } else {
        EXPECT_EQ(read.Fault, VorkFault::WrongPassword) << VorkFaultText(read.Fault);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BadFile, testing::ValuesIn(BadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Rows stop at the fault: row 0 is complete before the run that crosses the canvas's end.
TEST(BadFileRows, NoRowIsGivenOutAfterAFault) {
    // Row 0 is the literals 1, 2, 3. The run of five then meets only three free pixels in row 1,
    // so that row is never handed over.
    ReadBack read = ReadFile(MakeVork(3, 2, 0, {{1, 2, 3, 0, 5, 4, 6, 0, 1}}));
    EXPECT_EQ(read.Fault, VorkFault::RunPastCanvas);
    EXPECT_EQ(read.RowsTaken, 1u);
    EXPECT_EQ(read.Pixels, (Bytes{1, 2, 3}));
}

// A layout fault later in the file wins over a fault of the stream before it.
TEST(BadFileRows, LayoutFaultWinsOverAnEarlierStreamFault) {
    // The first chunk is 3 + 31994 = 31997 bytes and opens with a run of two, which is a stream
    // fault. Cutting the file's last byte makes the second chunk reach past the end.
    Bytes file =
        MakeVork(40000, 1, 0, {Concat({{0, 2, 5}, Alternating(31994)}), Concat({{1}, {0, 1}})});
    EXPECT_EQ(ReadFile(Truncated(file, file.size() - 1)).Fault, VorkFault::ChunkPastEnd);
    ReadBack whole = ReadFile(file);
    EXPECT_EQ(whole.Fault, VorkFault::ShortRun);
    EXPECT_EQ(Reading.Chunks, 2u);
    // Counting goes on after the stream fault: 31994 literals follow the short run and one more
    // opens the second chunk.
    EXPECT_EQ(Reading.Literals, 31995u);
}

// ---- Files the writer made --------------------------------------------------------------

Bytes SomePalette() {
    Bytes palette(768);
    // Levels stay within 0 to 63, which the palette check accepts. As 7 is odd, any 64 entries in
    // a row all differ, so a shifted palette shows up.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 % 64);
    return palette;
}

struct WrittenCase {
    const char* Name;
    Canvas Picture;
    Bytes Password;  // empty for a plain file
};

// The sizes go from a single pixel to a row of 65535, the largest 16-bit width.
const WrittenCase PlainCases[] = {
    {"OnePixel", FlatCanvas(1, 1, 4), {}},
    {"OneColumn", RandomRunsCanvas(1, 3000, 1, 5, 4), {}},
    {"Noise", RandomRunsCanvas(641, 481, 2, 2, 250), {}},
    {"LongRuns", RandomRunsCanvas(1280, 1024, 3, 2000, 6), {}},
    {"OneWideRow", RandomRunsCanvas(65535, 1, 4, 9, 200), {}},
};

// Passwords run from 2 to 126 bytes, with spaces and 0xFF among them.
const WrittenCase ProtectedCases[] = {
    {"TwoBytes", RandomRunsCanvas(640, 480, 5, 40, 9), Text("ab")},
    {"NoTriples", RandomRunsCanvas(333, 217, 6, 1, 12), Text("xyz")},
    {"OnePixel", FlatCanvas(1, 1, 9), Text("  ")},
    {"HighBytes126", RandomRunsCanvas(800, 600, 7, 5, 12), Bytes(126, 0xFF)},
    {"Random126", RandomRunsCanvas(40000, 1, 8, 900, 5), TestPassword(126, 9)},
    {"Random57", RandomRunsCanvas(3, 13000, 10, 8, 5), TestPassword(57, 11)},
};

void PrintTo(const WrittenCase& row, std::ostream* out) { *out << row.Name; }

class WrittenFile : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenFile, ReadsBackCanvasPaletteAndCounts) {
    const WrittenCase& example = GetParam();
    Bytes file = EncodeCanvas(example.Picture, SomePalette(), example.Password);
    VorkImage independent =
        example.Password.empty() ? ReadVork(file) : ReadProtectedVork(file, example.Password);
    // Settles that the written file is sound before the reader under test is judged by it.
    ASSERT_EQ(independent.Error, "");

    ReadBack read = ReadFile(file, example.Password);
    ASSERT_EQ(read.Fault, VorkFault::None) << VorkFaultText(read.Fault);
    // Compared as a bool, so a failure prints the message and not the pixels.
    EXPECT_TRUE(read.Pixels == example.Picture.Pixels) << "the canvas does not read back";
    EXPECT_EQ(Bytes(Reading.Palette, Reading.Palette + 768), SomePalette());
    EXPECT_EQ(Reading.Width, example.Picture.Width);
    EXPECT_EQ(Reading.Height, example.Picture.Height);
    EXPECT_EQ(Reading.Escape, independent.Escape);
    EXPECT_EQ(Reading.Chunks, independent.ChunkLengths.size());
    EXPECT_EQ(Reading.StreamBytes, independent.Stream.size());
    EXPECT_EQ(Reading.Triples, independent.Triples);
    // The stream less three bytes a triple and two for the end marker.
    EXPECT_EQ(Reading.Literals, independent.Stream.size() - 3 * independent.Triples - 2);
    // Checks both directions: colours on the canvas are marked, and the others are not.
    for (int colour = 0; colour < 256; ++colour) {
        bool used = std::find(example.Picture.Pixels.begin(), example.Picture.Pixels.end(),
                              colour) != example.Picture.Pixels.end();
        EXPECT_EQ(Reading.ColourUsed[colour], used) << colour;
    }
    EXPECT_EQ(Reading.EndByte, independent.EndByte);
}

// A password one byte off is refused. Read as plain, the layout still reads and only what the
// password decides fails.
class ProtectedFile : public WrittenFile {};

// Needs a password of at least one byte, since back() is taken below, so it is instantiated with
// ProtectedCases alone.
TEST_P(ProtectedFile, OnlyItsPasswordReadsIt) {
    const WrittenCase& example = GetParam();
    Bytes file = EncodeCanvas(example.Picture, SomePalette(), example.Password);
    Bytes wrong = example.Password;
    // Adding one to 0xFF would wrap to 0, so that byte becomes 0x20; "ab" becomes "ac".
    wrong.back() = uint8_t(wrong.back() == 0xFF ? 0x20 : wrong.back() + 1);
    EXPECT_EQ(ReadFile(file, wrong).Fault, VorkFault::WrongPassword);
    EXPECT_EQ(ReadFile(file, example.Password).Fault, VorkFault::None);
    ReadBack plain = ReadFile(file);
    EXPECT_NE(plain.Fault, VorkFault::None);
    // A layout fault would win over the stream's, so equality means that none was found.
    EXPECT_EQ(plain.Fault, plain.StreamFault) << "the layout reads the same without it";
}

auto CaseName = [](const auto& info) { return std::string(info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Plain, WrittenFile, testing::ValuesIn(PlainCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Protected, WrittenFile, testing::ValuesIn(ProtectedCases), CaseName);
// The prefix may repeat because the fixture's name is also part of the test name.
INSTANTIATE_TEST_SUITE_P(Protected, ProtectedFile, testing::ValuesIn(ProtectedCases), CaseName);

// Without a triple, only the palette and the check byte can tell a wrong password.
TEST(WrittenFileCheck, WrongPasswordRefusedWithoutTriples) {
    Bytes file = EncodeCanvas({1, 5, Bytes(5, 3)}, {}, Text("ab"));
    EXPECT_EQ(ReadFile(file, Text("ab")).Fault, VorkFault::None);
    // The same two letters swapped, so length and sum match and only their order differs.
    EXPECT_EQ(ReadFile(file, Text("ba")).Fault, VorkFault::WrongPassword);
}

}  // namespace
