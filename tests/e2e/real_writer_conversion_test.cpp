// Whole conversions of PCX files written by netpbm's ppmtopcx and ImageMagick's convert: the
// report, and the VORK file read back by the tests' own reader against the pixels and the
// palette that ImageMagick reads from the same PCX file.
#include <string>
#include <tuple>

#include "gtest/gtest.h"
#include "tests/support/independent_reader.h"
#include "tests/support/real_writers.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

namespace {

// Name becomes the end of the test's name, so it may hold only letters, digits and underscores and
// must differ from row to row.
struct PictureSize {
    const char* Name;
    uint16_t Width, Height;
};

// Odd widths matter because a PCX scan line holds an even number of bytes: at 333 or 641 each line
// ends in a padding byte that must not turn into a pixel.
const PictureSize PictureSizes[] = {
    {"320x200", 320, 200},     {"640x480", 640, 480},
    {"800x600", 800, 600},     {"1024x768", 1024, 768},
    {"1280x1024", 1280, 1024}, {"333x217", 333, 217},
    {"641x481", 641, 481},     {"1x1", 1, 1},
};

// A photo-like picture in at most 240 colours: smooth shading with grain, and a few flat
// shapes, so that both literals and runs occur.
IndexedPicture MakePhoto(uint16_t width, uint16_t height) {
    IndexedPicture picture;
    picture.Width = width;
    picture.Height = height;
    for (int i = 0; i < 256; ++i) {
        // Levels go in as red, green, blue for each entry; entry 1 is 7, 53, 254. The third level
        // differs in all 256 entries, so no two are the same colour and a writer cannot merge
        // them.
        for (int level : {(i * 7) % 256, (i * 13 + 40) % 256, 255 - i}) {
            picture.Palette.push_back(uint8_t(level));
        }
    }
    // A fixed seed makes the same picture in each run, so a failure can be repeated.
    uint32_t grain = 12345u + width;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            grain = grain * 1103515245u + 12345u;
            bool flat = (x / 64 + y / 48) % 5 == 0;
            // The shading stays below 160 + 60 and the top three bits of grain add 0 to 7, so
            // shade is at most 225. Pixels are thus 1 to 226, or 238 in the flat blocks, which
            // leaves indices free for the escape colour.
            uint32_t shade = (x * 160 / (width + 1) + y * 60 / (height + 1) + (grain >> 29)) % 236;
            picture.Pixels.push_back(uint8_t(flat ? 238 : 1 + shade));
        }
    }
    return picture;
}

class RealWriterConversion : public testing::TestWithParam<std::tuple<PcxWriter, PictureSize>> {};

TEST_P(RealWriterConversion, ReportsAndWritesThePicture) {
    if (!RealWritersPresent()) GTEST_SKIP() << "netpbm or imagemagick is not installed";
    auto [writer, size] = GetParam();
    std::string dir = TempDir();
    WritePcxFromColours(writer, MakePhoto(size.Width, size.Height), dir + "/pic.pcx");
    // The expected indices come from the PCX and not from MakePhoto, since a writer given colours
    // may number its palette in its own way.
    IndexedPicture read = ReadPcxIndexed(dir + "/pic.pcx");
    // The loops below index read.Pixels by size, so a different size must stop the test here.
    ASSERT_EQ(read.Width, size.Width);
    ASSERT_EQ(read.Height, size.Height);
    Bytes pcx = ReadFileBytes(dir + "/pic.pcx");

    // The resolution fields are lower bounds of the canvas; writers fill them differently.
    uint16_t canvasWidth = std::max(WordAt(pcx, 12), size.Width);
    uint16_t canvasHeight = std::max(WordAt(pcx, 14), size.Height);
    Bytes canvas(size_t(canvasWidth) * canvasHeight, 0);
    bool used[256] = {};
    for (size_t y = 0; y < canvasHeight; ++y) {
        for (size_t x = 0; x < canvasWidth; ++x) {
            // Outside the picture the canvas is colour 0, which then counts as used and cannot be
            // the escape.
            uint8_t pixel = x < size.Width && y < size.Height ? read.Pixels[y * size.Width + x] : 0;
            canvas[y * canvasWidth + x] = pixel;
            used[pixel] = true;
        }
    }
    // The expected escape is the lowest index absent from the whole canvas: with 0, 1 and 2 used
    // and 3 free it is 3. The search has no bound of its own and relies on the picture leaving an
    // index unused.
    uint16_t escape = 0;
    while (used[escape]) ++escape;

    RunResult result = RunMunkProgram({"c", "pic.pcx", "pic.vrk"}, "", dir);
    Bytes vork = ReadFileBytes(dir + "/pic.vrk");
    EXPECT_EQ(result.ExitCode, 0);
    // The whole output is compared, so spacing and blank lines count too. A canvas of exactly 200
    // lines still gets the Attention text.
    EXPECT_EQ(result.Output, Banner + "\nPicture width: " + std::to_string(canvasWidth) +
                                 "   Picture height: " + std::to_string(canvasHeight) + "\nColor " +
                                 std::to_string(escape) +
                                 " is unused\n\nLength of PCX-File: " + std::to_string(pcx.size()) +
                                 " Length of VORK-File " + std::to_string(vork.size()) + "\n\n\n" +
                                 (canvasHeight <= 200 ? Attention : "") + Closing);

    VorkImage image = ReadVork(vork);
    ASSERT_EQ(image.Error, "");
    EXPECT_EQ(image.Width, canvasWidth);
    EXPECT_EQ(image.Height, canvasHeight);
    EXPECT_EQ(image.Escape, escape);
    EXPECT_TRUE(image.Pixels == canvas) << "the picture does not read back";
    Bytes levels(768);
    // Eight-bit levels lose their low two bits: 255 becomes 63, and 7 becomes 1.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(read.Palette[i] >> 2);
    EXPECT_EQ(image.Palette, levels);
    // Each chunk adds its length and 2 more bytes to the starting 780, so chunks of 100 and 50
    // give 934. Equality also rules out stray bytes after the last chunk.
    size_t chunked = 780;
    for (uint16_t length : image.ChunkLengths) chunked += 2 + length;
    EXPECT_EQ(vork.size(), chunked);

    // The writer's own reader agrees on every pixel's colour, up to the two bits a 6-bit
    // level drops.
    Bytes colours = ReadPcxColours(writer, dir + "/pic.pcx");
    ASSERT_EQ(colours.size(), size_t(size.Width) * size.Height * 3);
    // Mismatches are counted so that a broken picture gives one failure, not one for each colour
    // level.
    size_t wrong = 0;
    for (size_t y = 0; y < size.Height; ++y) {
        for (size_t x = 0; x < size.Width; ++x) {
            // The two buffers have different row lengths. For a picture 333 wide on a canvas 400
            // wide, the second row starts at Pixels[400] but at colours[999].
            uint8_t index = image.Pixels[y * canvasWidth + x];
            for (size_t c = 0; c < 3; ++c) {
                if (image.Palette[index * 3 + c] != colours[(y * size.Width + x) * 3 + c] >> 2) {
                    ++wrong;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Two writers times eight sizes give 16 tests, named by writer and size.
INSTANTIATE_TEST_SUITE_P(Writers, RealWriterConversion,
                         testing::Combine(testing::Values(PcxWriter::Netpbm,
                                                          PcxWriter::ImageMagick),
                                          testing::ValuesIn(PictureSizes)),
                         [](const auto& info) {
                             return std::string(WriterName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).Name;
                         });

}  // namespace
