// Round trips through munk and vork over PCX files of real writers (netpbm's ppmtopcx,
// ImageMagick's convert), plain and protected: munk converts, vork exports, and
//   - the PNG, and the PPM written to standard output, as ImageMagick reads them, hold the
//     PCX's colours as munk keeps them, 6-bit levels widened as (v << 2) | (v >> 4);
//   - the PCX that vork writes converts with munk to the very same VORK file.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/support/real_writers.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/vork_files.h"

namespace {

struct PictureSize {
    const char* Name;
    uint16_t Width, Height;
    size_t PasswordLength;  // when protected
};

const PictureSize PictureSizes[] = {
    {"1x1", 1, 1, 2},         {"7x3", 7, 3, 126},         {"333x217", 333, 217, 57},
    {"640x480", 640, 480, 9}, {"641x481", 641, 481, 126}, {"1025x769", 1025, 769, 33},
};

// Bands of a gradient crossed by noise and by flat blocks, in at most 230 colours: long
// runs, short runs and single pixels all occur, and the palette's levels are uneven.
IndexedPicture MakeBandedPicture(uint16_t width, uint16_t height) {
    IndexedPicture picture;
    picture.Width = width;
    picture.Height = height;
    for (int entry = 0; entry < 256; ++entry) {
        for (int level : {(entry * 11 + 3) % 256, (entry * 29) % 256, (255 - entry * 3) % 256})
            picture.Palette.push_back(uint8_t((level + 256) % 256));
    }
    uint32_t noise = 2024u + height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            bool block = (x / 40 + y / 30) % 4 == 1;
            uint32_t band = (x + 2 * y) / 9 % 200;
            picture.Pixels.push_back(uint8_t(block ? 220 : 1 + (band + (noise >> 30)) % 210));
        }
    }
    return picture;
}

uint8_t Widened(uint8_t level8) {
    uint8_t level = uint8_t(level8 >> 2);
    return uint8_t(level << 2 | level >> 4);
}

// What the canvas shows: the PCX's pixels in their palette's colours as munk keeps them, and
// colour 0 where the resolution fields make the canvas larger than the picture.
Bytes CanvasColours(const IndexedPicture& read, uint16_t canvasWidth, uint16_t canvasHeight) {
    Bytes colours;
    for (size_t y = 0; y < canvasHeight; ++y) {
        for (size_t x = 0; x < canvasWidth; ++x) {
            uint8_t index = x < read.Width && y < read.Height ? read.Pixels[y * read.Width + x] : 0;
            for (size_t c = 0; c < 3; ++c) colours.push_back(Widened(read.Palette[index * 3 + c]));
        }
    }
    return colours;
}

enum class Mode { Plain, Protected };

class VorkRoundTrip : public testing::TestWithParam<std::tuple<PcxWriter, PictureSize, Mode>> {};

TEST_P(VorkRoundTrip, ExportsTheColoursAndConvertsBackToTheSameFile) {
    if (!RealWritersPresent()) GTEST_SKIP() << "netpbm or imagemagick is not installed";
    auto [writer, size, mode] = GetParam();
    const bool locked = mode == Mode::Protected;
    const Bytes passwordBytes = TestPassword(size.PasswordLength, size.Width);
    const std::string password(passwordBytes.begin(), passwordBytes.end());
    const std::string input = locked ? password + "\n" : "";
    const std::string modeLetter = locked ? "p" : "c";
    std::vector<std::string> protect;
    if (locked) protect.push_back("-p");

    std::string dir = TempDir();
    WritePcxFromColours(writer, MakeBandedPicture(size.Width, size.Height), dir + "/pic.pcx");
    IndexedPicture read = ReadPcxIndexed(dir + "/pic.pcx");
    ASSERT_EQ(read.Width, size.Width);
    Bytes pcx = ReadFileBytes(dir + "/pic.pcx");
    uint16_t canvasWidth = std::max(WordAt(pcx, 12), size.Width);
    uint16_t canvasHeight = std::max(WordAt(pcx, 14), size.Height);
    const Bytes expected = CanvasColours(read, canvasWidth, canvasHeight);

    ASSERT_EQ(RunMunkProgram({modeLetter, "pic.pcx", "pic.vrk"}, input, dir).ExitCode, 0);
    auto vork = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin() + 1, protect.begin(), protect.end());
        return RunVork(arguments, input, dir);
    };

    VorkRun png = vork({"export", "pic.vrk", "pic.png"});
    ASSERT_EQ(png.ExitCode, 0) << png.Error;
    EXPECT_EQ(png.Output + png.Error, "");
    // ImageMagick reads the format from the file's own bytes.
    EXPECT_TRUE(ReadPcxColours(PcxWriter::ImageMagick, dir + "/pic.png") == expected)
        << "the PNG does not show the picture's colours";

    VorkRun ppm = vork({"export", "--format", "ppm", "pic.vrk", "-"});
    ASSERT_EQ(ppm.ExitCode, 0) << ppm.Error;
    EXPECT_EQ(ppm.Error, "");
    WriteFileBytes(dir + "/stdout.ppm", Bytes(ppm.Output.begin(), ppm.Output.end()));
    EXPECT_TRUE(ReadPcxColours(PcxWriter::ImageMagick, dir + "/stdout.ppm") == expected)
        << "the PPM does not show the picture's colours";

    ASSERT_EQ(vork({"export", "pic.vrk", "back.pcx"}).ExitCode, 0);
    ASSERT_EQ(RunMunkProgram({modeLetter, "back.pcx", "back.vrk"}, input, dir).ExitCode, 0);
    EXPECT_TRUE(ReadFileBytes(dir + "/back.vrk") == ReadFileBytes(dir + "/pic.vrk"))
        << "the exported PCX does not convert back to the same VORK file";
    // Real readers take the exported PCX as well.
    EXPECT_TRUE(ReadPcxColours(PcxWriter::Netpbm, dir + "/back.pcx") == expected);
}

INSTANTIATE_TEST_SUITE_P(Writers, VorkRoundTrip,
                         testing::Combine(testing::Values(PcxWriter::Netpbm,
                                                          PcxWriter::ImageMagick),
                                          testing::ValuesIn(PictureSizes),
                                          testing::Values(Mode::Plain, Mode::Protected)),
                         [](const auto& info) {
                             return std::string(WriterName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).Name +
                                    (std::get<2>(info.param) == Mode::Plain ? "_Plain"
                                                                            : "_Protected");
                         });

}  // namespace
