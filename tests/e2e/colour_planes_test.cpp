// PCX files of several colour planes, as ImageMagick writes them by default and netpbm on
// request, are refused before the output is created; the same pictures written as 8-bit
// palette files convert exactly, read back against what ImageMagick reads from them.
#include <algorithm>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "tests/support/independent_reader.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/real_writers.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

namespace {

constexpr uint16_t Width = 320;
constexpr uint16_t Height = 240;

// A photo-like picture in thousands of colours: smooth shading with grain, so that no
// writer finds a palette of 256 in it by itself.
Bytes PhotoColours() {
    Bytes colours;
    uint32_t grain = 2024;
    for (uint32_t y = 0; y < Height; ++y) {
        for (uint32_t x = 0; x < Width; ++x) {
            grain = grain * 1103515245u + 12345u;
            uint32_t noise = grain >> 28;
            colours.push_back(uint8_t(x * 255 / Width));
            colours.push_back(uint8_t(y * 255 / Height));
            colours.push_back(uint8_t(128 + (x + y) % 64 + noise));
        }
    }
    return colours;
}

// A picture of 200 colour indices, by hand, as one plane or as several.
Bytes HandMadePcx(uint8_t planes) {
    Bytes pixels(size_t(Width) * Height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(1 + (i / 7 + i / Width) % 200);
    Bytes levels(768);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i * 5 + i / 3);
    Bytes pcx = MakePicturePcx(pixels, Width, Height, levels);
    pcx[PcxFieldNPlanes] = planes;
    return pcx;
}

struct PlanesCase {
    const char* Name;
    // Each writes the photo (given as a PPM) into a PCX file.
    void (*WritePlanes)(const std::string& ppm, const std::string& pcx);
    void (*WritePalette)(const std::string& ppm, const std::string& pcx);
};

const PlanesCase PlanesCases[] = {
    {"ConvertDefault",
     [](const std::string& ppm, const std::string& pcx) { ConvertToPcx(ppm, {}, pcx); },
     [](const std::string& ppm, const std::string& pcx) {
         ConvertToPcx(ppm, {"-colors", "255", "-type", "palette"}, pcx);
     }},
    {"ConvertTrueColour",
     [](const std::string& ppm, const std::string& pcx) {
         ConvertToPcx(ppm, {"-type", "truecolor"}, pcx);
     },
     [](const std::string& ppm, const std::string& pcx) {
         ConvertToPcx(ppm, {"-colors", "255", "-type", "palette"}, pcx);
     }},
    // convert keeps three planes for a grey picture even with -type palette; the grey levels
    // make a palette once they are called sRGB colours. Turned back with -colorspace sRGB
    // instead, they make one in some versions of Debian 12's ImageMagick and not in others.
    {"ConvertGrayscale",
     [](const std::string& ppm, const std::string& pcx) {
         ConvertToPcx(ppm, {"-type", "grayscale"}, pcx);
     },
     [](const std::string& ppm, const std::string& pcx) {
         ConvertToPcx(ppm,
                      {"-colorspace", "gray", "-colors", "255", "-set", "colorspace", "sRGB",
                       "-type", "palette"},
                      pcx);
     }},
    {"PpmToPcx24Bit",
     [](const std::string& ppm, const std::string& pcx) { NetpbmToPcx(ppm, {"-24bit"}, pcx); },
     [](const std::string& ppm, const std::string& pcx) {
         QuantizePpm(ppm, 255, ppm + ".255");
         NetpbmToPcx(ppm + ".255", {"-8bit"}, pcx);
     }},
    {"HandMadeFourPlanes",
     [](const std::string&, const std::string& pcx) { WriteFileBytes(pcx, HandMadePcx(4)); },
     [](const std::string&, const std::string& pcx) { WriteFileBytes(pcx, HandMadePcx(1)); }},
};

// Failures name the row, not its bytes.
void PrintTo(const PlanesCase& test, std::ostream* out) { *out << test.Name; }

class ColourPlanes : public testing::TestWithParam<PlanesCase> {};

TEST_P(ColourPlanes, AreRefusedAndThePaletteFileConverts) {
    if (!RealWritersPresent()) GTEST_SKIP() << "netpbm or imagemagick is not installed";
    const PlanesCase& test = GetParam();
    std::string dir = TempDir();
    std::string ppm = dir + "/photo.ppm";
    WriteColoursPpm(Width, Height, PhotoColours(), ppm);

    test.WritePlanes(ppm, dir + "/planes.pcx");
    Bytes planes = ReadFileBytes(dir + "/planes.pcx");
    ASSERT_GT(planes.size(), size_t(PcxHeaderBytes));
    ASSERT_GT(planes[PcxFieldNPlanes], 1) << "the writer made a file of one plane";
    RunResult refused = RunMunkProgram({"c", "planes.pcx", "planes.vrk"}, "", dir);
    EXPECT_EQ(refused.ExitCode, 3);
    EXPECT_EQ(refused.Output, Banner + "\nOnly 256 Colour Files are supported...\n");
    EXPECT_FALSE(FileIsThere(dir + "/planes.vrk"));

    test.WritePalette(ppm, dir + "/palette.pcx");
    Bytes pcx = ReadFileBytes(dir + "/palette.pcx");
    ASSERT_GT(pcx.size(), size_t(PcxHeaderBytes));
    ASSERT_EQ(pcx[PcxFieldNPlanes], 1);
    IndexedPicture read = ReadPcxIndexed(dir + "/palette.pcx");
    ASSERT_EQ(read.Width, Width);
    ASSERT_EQ(read.Height, Height);
    bool used[256] = {};
    for (uint8_t pixel : read.Pixels) used[pixel] = true;
    uint16_t escape = uint16_t(std::find(used, used + 256, false) - used);

    RunResult converted = RunMunkProgram({"c", "palette.pcx", "palette.vrk"}, "", dir);
    Bytes vork = ReadFileBytes(dir + "/palette.vrk");
    EXPECT_EQ(converted.ExitCode, 0);
    EXPECT_EQ(converted.Output,
              Banner + ReportText(Width, Height, escape, pcx.size(), vork.size()) + Closing);
    VorkImage image = ReadVork(vork);
    ASSERT_EQ(image.Error, "");
    EXPECT_TRUE(image.Pixels == read.Pixels) << "the picture does not read back";
    Bytes levels(768);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(read.Palette[i] >> 2);
    EXPECT_EQ(image.Palette, levels);
}

INSTANTIATE_TEST_SUITE_P(Writers, ColourPlanes, testing::ValuesIn(PlanesCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
