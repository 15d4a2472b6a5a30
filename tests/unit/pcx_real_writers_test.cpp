// PCX files written by netpbm's ppmtopcx and ImageMagick's convert, decoded onto the screen
// and compared with what those tools read back from the same files.
#include <cstring>
#include <string>
#include <tuple>

#include "common/conversion_state.h"
#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "platform/card/card.h"
#include "tests/support/card_faults.h"
#include "tests/support/real_writers.h"
#include "tests/support/run_munk.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t Mode1280x1024 = 0x107;  // scan lines wide enough for every size below

struct PictureSize {
    const char* Name;
    uint16_t Width, Height;
};

// Odd and even widths; runs at and past the longest run of 63; a 320x200 picture.
const PictureSize PictureSizes[] = {
    {"1x1", 1, 1},         {"3x2", 3, 2},       {"8x8", 8, 8},
    {"63x5", 63, 5},       {"64x4", 64, 4},     {"127x9", 127, 9},
    {"320x200", 320, 200}, {"641x17", 641, 17}, {"1279x3", 1279, 3},
};

// 256 different colours whose levels use the two low bits as well, so that the shift to
// 6-bit levels shows. Each third of a row is made differently: long runs of one index from
// the top of the palette (coded as runs even when single), noise, and a gradient.
IndexedPicture MakePicture(uint16_t width, uint16_t height) {
    IndexedPicture picture;
    picture.Width = width;
    picture.Height = height;
    for (int i = 0; i < 256; ++i) {
        for (int level : {i, 255 - i, (i * 37 + 11) % 256})
            picture.Palette.push_back(uint8_t(level));
    }
    uint32_t noise = uint32_t(width) * 131 + height;
    for (uint16_t y = 0; y < height; ++y) {
        for (uint16_t x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t index = x < width / 3       ? uint8_t(192 + y % 64)
                            : x < 2 * width / 3 ? uint8_t(noise >> 16)
                                                : uint8_t(x);
            picture.Pixels.push_back(index);
        }
    }
    return picture;
}

class RealWriterScreen : public testing::Test {
   protected:
    void SetUp() override {
        if (!RealWritersPresent()) GTEST_SKIP() << "netpbm or imagemagick is not installed";
        FreshCard();
        SetVesaMode(Mode1280x1024);
        std::memset(CardMemory(), 0, CardMemoryBytes);
        State = ConversionState{};
        Dir = TempDir();
        Path = Dir + "/picture.pcx";
    }

    // The screen rows y0 .. y0 + height - 1, width pixels each, and the row below them.
    static Bytes ScreenRows(uint16_t width, uint16_t height) {
        Bytes rows;
        for (uint16_t y = 0; y < height; ++y) {
            for (uint16_t x = 0; x < width; ++x) rows.push_back(GetPixel(x, y));
        }
        return rows;
    }

    static bool RowIsClear(uint16_t y) {
        for (uint16_t x = 0; x < Video.ScanLineBytes; ++x) {
            if (GetPixel(x, y) != 0) return false;
        }
        return true;
    }

    std::string Dir;
    std::string Path;
};

enum class PaletteChoice : uint8_t { ByWriter, Kept };

using WriterCase = std::tuple<PcxWriter, PaletteChoice, PictureSize>;

class EightBitWriters : public RealWriterScreen, public testing::WithParamInterface<WriterCase> {};

TEST_P(EightBitWriters, ScreenAndPaletteMatchTheToolsReading) {
    auto [writer, choice, size] = GetParam();
    IndexedPicture picture = MakePicture(size.Width, size.Height);
    if (choice == PaletteChoice::Kept) {
        WritePcxWithPalette(writer, picture, Path);
    } else {
        WritePcxFromColours(writer, picture, Path);
    }
    IndexedPicture read = ReadPcxIndexed(Path);
    Bytes colours = ReadPcxColours(writer, Path);
    ASSERT_EQ(read.Width, size.Width);
    ASSERT_EQ(read.Height, size.Height);
    ASSERT_EQ(colours, ColoursOf(picture)) << "the writer did not keep the picture's colours";
    if (choice == PaletteChoice::Kept) {
        ASSERT_EQ(read.Palette, picture.Palette) << "the writer did not keep the palette";
        ASSERT_EQ(read.Pixels, picture.Pixels) << "the writer did not keep the indices";
    }

    LoadPcx(Path.c_str(), LoadIntoCard);

    EXPECT_EQ(PcxStatus, PcxDecoded);
    Bytes screen = ScreenRows(size.Width, size.Height);
    EXPECT_EQ(screen, read.Pixels);
    Bytes levels;
    for (uint8_t level : read.Palette) levels.push_back(uint8_t(level >> 2));
    EXPECT_EQ(Bytes(State.Palette, State.Palette + PaletteBytes), levels);
    EXPECT_EQ(Bytes(Card.Dac, Card.Dac + CardDacBytes), levels);
    // Each pixel's colour, through the decoded index and palette, is the reader's colour.
    size_t wrong = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
        for (size_t c = 0; c < 3; ++c)
            wrong += State.Palette[screen[i] * 3 + c] != colours[i * 3 + c] >> 2;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(RowIsClear(size.Height)) << "the row below the picture was painted";
}

std::string WriterCaseName(const testing::TestParamInfo<WriterCase>& info) {
    auto [writer, choice, size] = info.param;
    return std::string(WriterName(writer)) +
           (choice == PaletteChoice::Kept ? "KeptPalette" : "OwnPalette") + size.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, EightBitWriters,
    testing::Combine(testing::Values(PcxWriter::Netpbm, PcxWriter::ImageMagick),
                     testing::Values(PaletteChoice::ByWriter, PaletteChoice::Kept),
                     testing::ValuesIn(PictureSizes)),
    WriterCaseName);

// Lines padded beyond one byte, as a writer may make them: the decoded picture is what
// netpbm reads from the same hand-made file, and of the padding only the first byte shows,
// in the column after the picture.
struct PaddedCase {
    const char* Name;
    uint16_t Width, Height, BytesPerLine;
};

const PaddedCase PaddedCases[] = {
    {"WidthPlusTwo", 4, 2, 6},
    {"Width4Line8", 4, 3, 8},
    {"OddWidthPlusThree", 7, 5, 10},
    {"RunsOverPadding", 61, 4, 100},
};

class PaddedLines : public RealWriterScreen, public testing::WithParamInterface<PaddedCase> {};

TEST_P(PaddedLines, DecodeAsNetpbmReadsThem) {
    const PaddedCase& test = GetParam();
    IndexedPicture picture = MakePicture(test.Width, test.Height);
    constexpr uint8_t Padding = 0xC7;
    WriteFileBytes(Path, MakePcx(test.Width, test.Height, test.BytesPerLine,
                                 EncodePicture(picture.Pixels, test.Width, test.Height,
                                               test.BytesPerLine, Padding),
                                 picture.Palette));
    Bytes colours = ReadPcxColours(PcxWriter::Netpbm, Path);
    ASSERT_EQ(colours, ColoursOf(picture)) << "netpbm reads another picture";

    LoadPcx(Path.c_str(), LoadIntoCard);

    EXPECT_EQ(PcxStatus, PcxDecoded);
    EXPECT_EQ(ScreenRows(test.Width, test.Height), picture.Pixels);
    for (uint16_t y = 0; y < test.Height; ++y) {
        EXPECT_EQ(GetPixel(test.Width, y), Padding) << "row " << y;
        EXPECT_EQ(GetPixel(uint16_t(test.Width + 1), y), 0) << "row " << y;
    }
    EXPECT_TRUE(RowIsClear(test.Height)) << "the row below the picture was painted";
}

INSTANTIATE_TEST_SUITE_P(Lines, PaddedLines, testing::ValuesIn(PaddedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Three 8-bit planes per scan line: each plane is a screen row of its own, so screen row r
// holds colour component r mod 3 of picture row r / 3, for the picture's height in rows.
using PlanesCase = std::tuple<PcxWriter, PictureSize>;

class TrueColourWriters : public RealWriterScreen,
                          public testing::WithParamInterface<PlanesCase> {};

TEST_P(TrueColourWriters, EachPlaneIsAScreenRow) {
    auto [writer, size] = GetParam();
    WriteTrueColourPcx(writer, MakePicture(size.Width, size.Height), Path);
    Bytes colours = ReadPcxColours(writer, Path);
    ASSERT_EQ(colours.size(), size_t(size.Width) * size.Height * 3);

    LoadPcx(Path.c_str(), 0);

    EXPECT_EQ(PcxStatus, PcxDecoded);
    Bytes expected;
    for (uint16_t r = 0; r < size.Height; ++r) {
        for (uint16_t x = 0; x < size.Width; ++x) {
            expected.push_back(colours[(size_t(r / 3) * size.Width + x) * 3 + r % 3]);
        }
    }
    EXPECT_EQ(ScreenRows(size.Width, size.Height), expected);
    EXPECT_TRUE(RowIsClear(size.Height)) << "the row below the picture was painted";
}

std::string PlanesCaseName(const testing::TestParamInfo<PlanesCase>& info) {
    auto [writer, size] = info.param;
    return std::string(WriterName(writer)) + size.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TrueColourWriters,
    testing::Combine(testing::Values(PcxWriter::Netpbm, PcxWriter::ImageMagick),
                     testing::Values(PictureSizes[1], PictureSizes[5], PictureSizes[7])),
    PlanesCaseName);

}  // namespace
