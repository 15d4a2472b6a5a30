// What the decoder paints for small PCX files built byte by byte, what it takes as the
// palette, and the status it leaves.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/conversion_state.h"
#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "platform/card/card.h"
#include "tests/support/card_faults.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "tests/support/vector_paths.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t Mode640x400 = 0x100;
constexpr uint8_t PaletteUntouched = 0x2A;  // a 6-bit level no test palette yields
constexpr uint8_t DacUntouched = 0x15;

// The lowest file descriptor free now; a decoder that leaves its file open moves it.
int NextFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

size_t NonZeroBytesOnCard() {
    const uint8_t* memory = CardMemory();
    size_t count = 0;
    for (uint32_t i = 0; i < CardMemoryBytes; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, memory + i, sizeof word);
        if (word == 0) continue;
        for (uint32_t j = 0; j < sizeof word; ++j) count += memory[i + j] != 0;
    }
    return count;
}

Bytes Repeated(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes WithByte(Bytes file, size_t offset, uint8_t value) {
    file.at(offset) = value;
    return file;
}

Bytes WithWord(Bytes file, size_t offset, uint16_t value) {
    SetPcxWord(file, offset, value);
    return file;
}

struct Point {
    uint16_t X, Y;
};

// Grid holds rows of Width pixels from Corner on, columns and rows wrapping at 16 bits like
// screen coordinates. The screen is all zero at the start, and every byte of the card outside
// the grid must stay 0, so each grid leaves a margin round what is painted.
struct DecodeCase {
    const char* Name;
    Bytes File;
    Point Origin;  // x0, y0 of DecodePcx
    Point Corner;
    uint16_t Width;
    Bytes Grid;
    int16_t Status = PcxDecoded;
};

void PrintTo(const DecodeCase& test, std::ostream* out) { *out << test.Name; }

// 2047 = 23 x 89: the zero pixels fill 23 rows of 89, and the count byte of the run of 3 is
// the last byte of the first read, at row 23, column 0. The second read goes on with 2045
// runs of 0, which paint nothing, and ends in a single pixel, so the third read starts with
// the single pixel 7.
const Bytes CountAtReadEnd =
    Joined({Repeated(2047, 0), {0xC3, 9, 4}, Repeated(2045, PcxRunFlag), {0, 7}});

// A 3x1 picture whose header places it at (100, 50).
const Bytes PictureAt100x50 = WithWord(
    WithWord(
        WithWord(WithWord(MakePcx(3, 1, 3, {1, 0xC2, 5, 6}), PcxFieldXmin, 100), PcxFieldXmax, 102),
        PcxFieldYmin, 50),
    PcxFieldYmax, 50);

// clang-format off
const DecodeCase DecodeCases[] = {
    // Row length: the width, or BytesPerLine when that is larger; of the padding bytes only
    // the first is painted, in the column after the picture.
    {"EvenWidthLineExact", MakePcx(4, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}), {0, 0}, {0, 0}, 5,
     {1, 2, 3, 4, 0,
      5, 6, 7, 8, 0,
      0, 0, 0, 0, 0}},
    {"EvenWidthLinePlusOne", MakePcx(4, 2, 5, {1, 2, 3, 4, 9, 5, 6, 7, 8, 9}), {0, 0}, {0, 0}, 6,
     {1, 2, 3, 4, 9, 0,
      5, 6, 7, 8, 9, 0,
      0, 0, 0, 0, 0, 0}},
    {"EvenWidthLinePlusTwo", MakePcx(4, 2, 6, {1, 2, 3, 4, 9, 8, 5, 6, 7, 8, 9, 8}),
     {0, 0}, {0, 0}, 6,
     {1, 2, 3, 4, 9, 0,
      5, 6, 7, 8, 9, 0,
      0, 0, 0, 0, 0, 0}},
    {"WidthFourLineEight",
     MakePcx(4, 2, 8, {1, 2, 3, 4, 9, 8, 7, 6, 5, 6, 7, 8, 9, 0xC3, 8}), {0, 0}, {0, 0}, 6,
     {1, 2, 3, 4, 9, 0,
      5, 6, 7, 8, 9, 0,
      0, 0, 0, 0, 0, 0}},
    {"RunAcrossPaddingIntoNextRow", MakePcx(2, 2, 5, {1, 0xC6, 7, 3, 4, 5}), {0, 0}, {0, 0}, 4,
     {1, 7, 7, 0,
      7, 7, 3, 0,
      0, 0, 0, 0}},
    {"OddWidthLineExact", MakePcx(3, 2, 3, {1, 2, 3, 4, 5, 6}), {0, 0}, {0, 0}, 4,
     {1, 2, 3, 0,
      4, 5, 6, 0,
      0, 0, 0, 0}},
    {"OddWidthLinePlusOne", MakePcx(3, 2, 4, {1, 2, 3, 9, 4, 5, 6, 9}), {0, 0}, {0, 0}, 5,
     {1, 2, 3, 9, 0,
      4, 5, 6, 9, 0,
      0, 0, 0, 0, 0}},
    {"OddWidthLinePlusTwo", MakePcx(3, 2, 5, {1, 2, 3, 9, 8, 4, 5, 6, 9, 8}), {0, 0}, {0, 0}, 5,
     {1, 2, 3, 9, 0,
      4, 5, 6, 9, 0,
      0, 0, 0, 0, 0}},
    {"LineShorterThanWidth", MakePcx(3, 2, 2, {1, 2, 3, 4, 5, 6}), {0, 0}, {0, 0}, 4,
     {1, 2, 3, 0,
      4, 5, 6, 0,
      0, 0, 0, 0}},

    // Codes.
    {"SinglePixelsAndRuns", MakePcx(7, 1, 7, {0xC3, 7, 1, 0xC1, 0xC5, 0xC2, 0xFF}),
     {0, 0}, {0, 0}, 8,
     {7, 7, 7, 1, 0xC5, 0xFF, 0xFF, 0,
      0, 0, 0, 0, 0,    0,    0,    0}},
    {"RunCrossesRowEnd", MakePcx(3, 2, 3, {1, 0xC4, 5, 6}), {0, 0}, {0, 0}, 4,
     {1, 5, 5, 0,
      5, 5, 6, 0,
      0, 0, 0, 0}},
    {"RunOfCountZeroTakesNoColour", MakePcx(3, 1, 3, {0xC0, 0xC2, 5, 0xC0, 1}), {0, 0}, {0, 0}, 4,
     {5, 5, 1, 0,
      0, 0, 0, 0}},
    {"CountByteEndsRead", MakePcx(89, 30, 89, CountAtReadEnd), {0, 0}, {0, 22}, 7,
     {0, 0, 0, 0, 0, 0, 0,
      9, 9, 9, 4, 0, 7, 0,
      0, 0, 0, 0, 0, 0, 0}, PcxCutShort},

    // Where decoding stops.
    {"RunCrossesEndOfLastRow", MakePcx(3, 2, 3, {1, 2, 3, 4, 0xC4, 5, 6, 6}), {0, 0}, {0, 0}, 4,
     {1, 2, 3, 0,
      4, 5, 5, 0,
      5, 5, 0, 0,
      0, 0, 0, 0}},
    {"PaletteIsNoPixelData", MakePcx(2, 2, 2, {1, 2, 3}, Repeated(768, 0x44)), {0, 0}, {0, 0}, 3,
     {1, 2, 0,
      3, 0, 0,
      0, 0, 0}, PcxCutShort},
    {"RunCountBeforePalette", MakePcx(2, 2, 2, {1, 2, 3, 0xC1}, Repeated(768, 0x44)),
     {0, 0}, {0, 0}, 3,
     {1, 2, 0,
      3, 0, 0,
      0, 0, 0}, PcxCutShort},
    {"BytesAfterLastRowIgnored", MakePcx(2, 1, 2, {1, 2, 3, 0xC5, 4}, Repeated(768, 0x77)),
     {0, 0}, {0, 0}, 3,
     {1, 2, 0,
      0, 0, 0}},
    {"TruncatedFile", MakePcx(3, 3, 3, {1, 2, 3, 4}), {0, 0}, {0, 0}, 4,
     {1, 2, 3, 0,
      4, 0, 0, 0,
      0, 0, 0, 0,
      0, 0, 0, 0}, PcxCutShort},
    {"TruncatedWithinRun", MakePcx(3, 3, 3, {1, 2, 3, 0xC2}), {0, 0}, {0, 0}, 4,
     {1, 2, 3, 0,
      0, 0, 0, 0}, PcxCutShort},
    {"HeaderOnly", MakePcx(3, 3, 3, {}), {0, 0}, {0, 0}, 4,
     {0, 0, 0, 0,
      0, 0, 0, 0}, PcxCutShort},
    {"NoRowsAtAll", MakePcx(3, 0, 3, {1, 2, 3}), {0, 0}, {0, 0}, 4,
     {0, 0, 0, 0,
      0, 0, 0, 0}},

    // Fields that are not examined, and the origin.
    {"ThreeColourPlanes",
     WithByte(MakePcx(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), PcxFieldNPlanes, 3),
     {0, 0}, {0, 0}, 3,
     {1, 2, 0,
      3, 4, 0,
      0, 0, 0}},
    {"EncodingAndVersionNotExamined",
     WithByte(WithByte(MakePcx(2, 1, 2, {1, 2}), PcxFieldVersion, 0), PcxFieldEncoding, 0),
     {0, 0}, {0, 0}, 3,
     {1, 2, 0,
      0, 0, 0}},
    {"PictureOriginOnlySetsSize", PictureAt100x50, {0, 0}, {0, 0}, 4,
     {1, 5, 5, 0,
      0, 0, 0, 0}},
    {"ScreenOriginMoved", MakePcx(3, 2, 3, {1, 0xC4, 5, 6}), {5, 7}, {4, 6}, 5,
     {0, 0, 0, 0, 0,
      0, 1, 5, 5, 0,
      0, 5, 5, 6, 0,
      0, 0, 0, 0, 0}},
    {"ColumnsWrapAt16Bits", MakePcx(4, 1, 4, {1, 2, 3, 4}), {65534, 1}, {65534, 1}, 5,
     {1, 2, 3, 4, 0,
      0, 0, 0, 0, 0}},

    // Runs that cross more than one row end, and rows of length 0.
    {"RunCrossesTwoRowEnds", MakePcx(2, 4, 2, {1, 0xC5, 7, 3}), {0, 0}, {0, 0}, 3,
     {1, 7, 0,
      7, 7, 0,
      7, 7, 0,
      3, 0, 0,
      0, 0, 0}, PcxCutShort},
    {"RunCrossesRowsOfOne", MakePcx(1, 6, 1, {0xC4, 5, 6}), {0, 0}, {0, 0}, 2,
     {5, 0,
      5, 0,
      5, 0,
      5, 0,
      6, 0,
      0, 0}, PcxCutShort},
    {"LongRunStopsAtRowBelow", MakePcx(2, 2, 2, {1, 0xC6, 7, 3}), {0, 0}, {0, 0}, 3,
     {1, 7, 0,
      7, 7, 0,
      7, 7, 0,
      0, 0, 0}},
    {"RunFillsRowBelowAtLastScreenRow", MakePcx(2, 1, 2, {1, 0xC3, 7, 4, 4}),
     {0, 65534}, {0, 65534}, 3,
     {1, 7, 0,
      7, 7, 0,
      0, 0, 0}},
    {"RowLengthZeroPaintsNothing", MakePcx(0, 2, 0, {1, 2, 0xC5, 3}), {0, 0}, {0, 0}, 2,
     {0, 0,
      0, 0}, PcxCutShort},
    {"ZeroWidthWithPaddingByte", MakePcx(0, 2, 1, {1, 2, 3}), {0, 0}, {0, 0}, 2,
     {1, 0,
      2, 0,
      0, 0}},

    // Files that are not 8-bit PCX.
    {"NotManufacturer10", WithByte(MakePcx(2, 1, 2, {1, 2}), PcxFieldManufacturer, 11),
     {0, 0}, {0, 0}, 3,
     {0, 0, 0}, PcxNotEightBit},
    {"NotEightBits", WithByte(MakePcx(2, 1, 2, {1, 2}), PcxFieldBitsPerPixel, 4),
     {0, 0}, {0, 0}, 3,
     {0, 0, 0}, PcxNotEightBit},
    {"EmptyFile", Bytes{}, {0, 0}, {0, 0}, 3, {0, 0, 0}, PcxNotEightBit},
};
// clang-format on

class ScreenTest : public testing::Test {
   protected:
    void SetUp() override {
        FreshCard();
        SetVesaMode(Mode640x400);
        std::memset(CardMemory(), 0, CardMemoryBytes);
        State = ConversionState{};
        std::memset(State.Palette, PaletteUntouched, sizeof State.Palette);
        std::memset(Card.Dac, DacUntouched, sizeof Card.Dac);
        Dir = TempDir();
        Path = Dir + "/picture.pcx";
    }

    std::string Dir;
    std::string Path;
};

class PcxDecodeTable : public ScreenTest, public testing::WithParamInterface<DecodeCase> {};

// On every vector path the processor has, each on a cleared screen.
TEST_P(PcxDecodeTable, PaintsExactlyTheGrid) {
    const DecodeCase& test = GetParam();
    WriteFileBytes(Path, test.File);
    for (VectorPath path : EachPathHere()) {
        SCOPED_TRACE(PathName(path));
        ASSERT_TRUE(UseVectorPath(path));
        std::memset(CardMemory(), 0, CardMemoryBytes);
        int freeBefore = NextFreeDescriptor();

        DecodePcx(Path.c_str(), 1, test.Origin.X, test.Origin.Y);

        EXPECT_EQ(PcxStatus, test.Status);
        EXPECT_EQ(NextFreeDescriptor(), freeBefore) << "the file stays open";
        size_t nonZero = 0;
        for (size_t i = 0; i < test.Grid.size(); ++i) {
            uint16_t x = uint16_t(test.Corner.X + i % test.Width);
            uint16_t y = uint16_t(test.Corner.Y + i / test.Width);
            EXPECT_EQ(GetPixel(x, y), test.Grid[i]) << "at (" << x << ", " << y << ")";
            nonZero += test.Grid[i] != 0;
        }
        EXPECT_EQ(NonZeroBytesOnCard(), nonZero) << "pixels painted outside the grid";
    }
}

INSTANTIATE_TEST_SUITE_P(SmallFiles, PcxDecodeTable, testing::ValuesIn(DecodeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ScreenTest, FileThatCannotBeOpenedPaintsNothing) {
    DecodePcx((Path + ".missing").c_str(), 1, 0, 0);
    EXPECT_EQ(PcxStatus, PcxCannotOpen);
    EXPECT_EQ(NonZeroBytesOnCard(), 0u);
    EXPECT_EQ(State.Palette[0], PaletteUntouched);

    WriteFileBytes(Path, MakePcx(2, 1, 2, {1, 2}));
    DecodePcx(Path.c_str(), 1, 0, 0);
    EXPECT_EQ(PcxStatus, PcxDecoded) << "every call sets the status afresh";
}

// Each call reads its header afresh: what a short header lacks reads as zero, whatever the
// call before it read.
TEST_F(ScreenTest, ShortHeaderReadsAsZerosAfterAnotherFile) {
    WriteFileBytes(Path, MakePcx(2, 1, 2, {1, 2}));
    DecodePcx(Path.c_str(), 1, 0, 0);
    ASSERT_EQ(PcxStatus, PcxDecoded);

    WriteFileBytes(Path, Bytes{PcxManufacturer});
    DecodePcx(Path.c_str(), 1, 0, 0);
    EXPECT_EQ(PcxStatus, PcxNotEightBit) << "BitsPerPixel past the end of the file is 0";
}

// Eight-bit levels whose low two bits are all set, so that a level kept unshifted, or
// shifted the wrong way, shows.
Bytes FileLevels() {
    Bytes levels(PaletteBytes);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t((i % 64) << 2 | 3);
    return levels;
}

Bytes DacLevels() {
    Bytes levels(PaletteBytes);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i % 64);
    return levels;
}

const Bytes Untouched = Bytes(PaletteBytes, PaletteUntouched);
const Bytes DacUntouchedLevels = Bytes(PaletteBytes, DacUntouched);

// 231 pixel bytes, then 12 and 768 more: the file is 128 + 1000 bytes long and its byte at
// size - 769 is the 12.
const Bytes PixelsWith12AtTrailer = Joined({Repeated(231, 1), {12}, Repeated(768, 0x83)});

struct PaletteCase {
    const char* Name;
    Bytes File;
    uint8_t LoadPalette;
    Bytes Palette;  // State.Palette afterwards
    Bytes Dac;      // the card's DAC afterwards
    int16_t Status = PcxDecoded;
};

const PaletteCase PaletteCases[] = {
    {"TrailerLoaded", MakePcx(2, 1, 2, {1, 2}, FileLevels()), 1, DacLevels(), DacLevels()},
    {"TrailerNotLoaded", MakePcx(2, 1, 2, {1, 2}, FileLevels()), 0, DacLevels(),
     DacUntouchedLevels},
    {"OnlyOneLoads", MakePcx(2, 1, 2, {1, 2}, FileLevels()), 2, DacLevels(), DacUntouchedLevels},
    {"NoMarker", WithByte(MakePcx(2, 1, 2, {1, 2}, FileLevels()), PcxHeaderBytes + 2, 11), 1,
     Untouched, DacUntouchedLevels},
    {"TruncatedFileTakesPixelsAsPalette", MakePcx(40, 40, 40, PixelsWith12AtTrailer), 1,
     Bytes(PaletteBytes, 0x20), Bytes(PaletteBytes, 0x20), PcxCutShort},
    // The palette follows the header at the earliest: a file of 896 bytes has none, even
    // with the marker at size - 769, in the header.
    {"FileOf896Bytes",
     WithByte(MakePcx(40, 40, 40, Repeated(768, 0x83)), PcxHeaderBytes - 1, PcxPaletteMarker), 1,
     Untouched, DacUntouchedLevels, PcxCutShort},
    {"FileOf897Bytes", MakePcx(40, 40, 40, {}, Repeated(768, 0x83)), 1, Bytes(PaletteBytes, 0x20),
     Bytes(PaletteBytes, 0x20), PcxCutShort},
    {"FileUnder769Bytes", MakePcx(40, 40, 40, Joined({{12}, Repeated(299, 0x83)})), 1, Untouched,
     DacUntouchedLevels, PcxCutShort},
};

void PrintTo(const PaletteCase& test, std::ostream* out) { *out << test.Name; }

class PcxPaletteTable : public ScreenTest, public testing::WithParamInterface<PaletteCase> {};

TEST_P(PcxPaletteTable, FillsPaletteAndCard) {
    const PaletteCase& test = GetParam();
    WriteFileBytes(Path, test.File);

    LoadPcx(Path.c_str(), test.LoadPalette);

    EXPECT_EQ(PcxStatus, test.Status);
    EXPECT_EQ(Bytes(State.Palette, State.Palette + PaletteBytes), test.Palette);
    EXPECT_EQ(Bytes(Card.Dac, Card.Dac + CardDacBytes), test.Dac);
}

INSTANTIATE_TEST_SUITE_P(Trailers, PcxPaletteTable, testing::ValuesIn(PaletteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Against the rules, byte by byte ---------------------------------------------------

// The decoding rules applied the plain way, one byte at a time, with the one
// wrapping rule for a run past its row end (row after row, and on the row below the picture
// only up to its row end). A row is BytesPerLine long when that exceeds the width, and only
// its first padding byte is painted; the pixel data ends where a palette starts. Returns the
// linear address and colour of every pixel painted, in order, on a card whose scan line is
// scanLineBytes, and whether the rows were all done.
struct RulesPaint {
    std::vector<std::pair<uint32_t, uint8_t>> Painted;
    bool Complete;
};

RulesPaint PaintByTheRules(const Bytes& file, uint16_t x0, uint16_t y0, uint16_t scanLineBytes) {
    constexpr size_t ReadBytes = 2048;
    auto at = [&](size_t offset) { return offset < file.size() ? file[offset] : uint8_t(0); };
    auto word = [&](size_t offset) { return uint16_t(at(offset) | at(offset + 1) << 8); };
    uint16_t width = uint16_t(word(PcxFieldXmax) - word(PcxFieldXmin) + 1);
    uint16_t height = uint16_t(word(PcxFieldYmax) - word(PcxFieldYmin) + 1);
    uint16_t bytesPerLine = word(PcxFieldBytesPerLine);
    uint16_t rowLen = bytesPerLine > width ? bytesPerLine : width;
    uint16_t paintLen = bytesPerLine > width ? uint16_t(width + 1) : width;
    uint16_t yEnd = uint16_t(y0 + height);
    size_t dataEnd = file.size();
    if (file.size() >= PcxHeaderBytes + PcxPaletteTrailerBytes &&
        file[file.size() - PcxPaletteTrailerBytes] == PcxPaletteMarker) {
        dataEnd = file.size() - PcxPaletteTrailerBytes;
    }
    std::vector<std::pair<uint32_t, uint8_t>> painted;
    if (rowLen == 0) return {painted, height == 0};
    uint16_t x = 0, y = y0;
    auto paint = [&](uint8_t colour) {
        uint32_t address = uint32_t(y) * scanLineBytes + uint16_t(x0 + x);
        if (x < paintLen) painted.emplace_back(address & (CardMemoryBytes - 1), colour);
        ++x;
    };
    uint8_t count = 0;
    for (size_t read = PcxHeaderBytes; read < dataEnd && y != yEnd; read += ReadBytes) {
        for (size_t i = read; i < std::min(dataEnd, read + ReadBytes) && y < yEnd; ++i) {
            uint8_t byte = file[i];
            if (count != 0) {
                for (; count > 0; --count) {
                    if (x == rowLen) {
                        if (y == yEnd) break;
                        x = 0;
                        ++y;
                    }
                    paint(byte);
                }
                count = 0;
            } else if ((byte & PcxRunFlag) == PcxRunFlag) {
                count = byte & PcxCountMask;
            } else {
                paint(byte);
            }
            if (x == rowLen && y != yEnd) {
                x = 0;
                ++y;
            }
        }
    }
    return {painted, y == yEnd};
}

// Bodies rich in what the decoder sorts apart: stretches of bytes from C0h up, where code and
// colour alternate, runs of every length, runs of count 0, and plain single pixels.
Bytes RandomCodes(std::mt19937& random, size_t length) {
    Bytes body;
    while (body.size() < length) {
        switch (random() % 4) {
            case 0:
                for (uint32_t n = random() % 90; n > 0; --n)
                    body.push_back(uint8_t(0xC0 | random()));
                break;
            case 1:
                body.push_back(uint8_t(PcxRunFlag | random() % 64));
                body.push_back(uint8_t(random()));
                break;
            default:
                for (uint32_t n = random() % 40; n > 0; --n)
                    body.push_back(uint8_t(random() % 0xC0));
                break;
        }
    }
    body.resize(length);
    return body;
}

TEST_F(ScreenTest, RandomFilesPaintWhatTheRulesPaint) {
    constexpr int Cases = 150;
    std::mt19937 random(7);
    for (int i = 0; i < Cases; ++i) {
        const uint16_t widths[] = {uint16_t(1 + random() % 8), uint16_t(random() % 400),
                                   uint16_t(1000 + random() % 3000)};
        uint16_t width = widths[random() % 3];
        const uint16_t padding[] = {0, 1, 2, uint16_t(random() % 70)};
        uint16_t bytesPerLine = uint16_t(width + padding[random() % 4]);
        uint16_t height = uint16_t(1 + random() % 30);
        // Half of the files end with a palette, whose marker and levels are no pixel data.
        Bytes palette = random() % 2 == 0 ? Bytes{} : RandomCodes(random, PaletteBytes);
        Bytes file =
            MakePcx(width, height, bytesPerLine, RandomCodes(random, random() % 9000), palette);
        const uint16_t origins[][2] = {{0, 0},
                                       {uint16_t(random() % 700), uint16_t(random() % 500)},
                                       {uint16_t(65535 - random() % 50), 3},
                                       {5, uint16_t(65535 - random() % 20)}};
        const auto& origin = origins[random() % 4];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(width) + "x" +
                     std::to_string(height) + ", line " + std::to_string(bytesPerLine) + ", at " +
                     std::to_string(origin[0]) + "," + std::to_string(origin[1]));
        WriteFileBytes(Path, file);
        RulesPaint rules = PaintByTheRules(file, origin[0], origin[1], Video.ScanLineBytes);
        std::map<uint32_t, uint8_t> expected;
        for (const auto& [address, colour] : rules.Painted) expected[address] = colour;

        for (VectorPath path : EachPathHere()) {
            SCOPED_TRACE(PathName(path));
            ASSERT_TRUE(UseVectorPath(path));
            DecodePcx(Path.c_str(), 0, origin[0], origin[1]);

            EXPECT_EQ(PcxStatus, rules.Complete ? PcxDecoded : PcxCutShort);
            size_t wrong = 0, nonZero = 0;
            for (const auto& [address, colour] : expected) {
                wrong += CardByte(address) != colour;
                nonZero += colour != 0;
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(NonZeroBytesOnCard(), nonZero) << "pixels painted where the rules paint none";
            std::memset(CardMemory(), 0, CardMemoryBytes);
        }
    }
}

TEST_F(ScreenTest, LoadPcxPaintsAtTheScreenOrigin) {
    WriteFileBytes(Path, MakePcx(2, 2, 2, {0xC3, 6, 8}, FileLevels()));
    LoadPcx(Path.c_str(), 1);
    EXPECT_EQ(GetPixel(0, 0), 6);
    EXPECT_EQ(GetPixel(1, 0), 6);
    EXPECT_EQ(GetPixel(0, 1), 6);
    EXPECT_EQ(GetPixel(1, 1), 8);
    EXPECT_EQ(NonZeroBytesOnCard(), 4u);
}

}  // namespace
