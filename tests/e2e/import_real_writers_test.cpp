// vork import over pictures that real writers nobody here wrote made of one known picture:
// ImageMagick's convert, netpbm and Pillow (Debian's python3-pil), in PNG, JPEG, GIF, BMP,
// WebP, TIFF, PNM and PCX, with and without alpha, and a JPEG whose pixels are stored turned
// with EXIF orientation 6. Each VORK file is read back by the tests' own reader, its 6-bit
// levels widened as (v << 2) | (v >> 4), and compared with the known picture pixel by pixel:
//   - lossless files within 2 levels a channel, the DAC's rounding, for the picture has fewer
//     than 255 colours;
//   - lossy ones (JPEG, lossy WebP) at a PSNR of at least 36 dB against the pixels that
//     ImageMagick decodes from the same file, turned by its orientation, and of at least 25
//     dB against the known picture, whose 6-pixel blocks the writers' halved chroma blurs;
//     neither a picture turned the wrong way nor alpha laid wrongly comes near either;
//   - alpha laid over the background of --background, black by default.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/independent_reader.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/writer_cases.h"

namespace {

// The picture as it should be seen: alpha laid over background with rounding.
Bytes Expected(Source from, const uint8_t background[3]) {
    Bytes seen;
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            uint8_t rgb[3];
            BlockColour(x / Block, y / Block, rgb);
            const uint32_t alpha = from == Source::Rgba ? BlockAlpha(x / Block, y / Block) : 255;
            for (int c = 0; c < 3; ++c)
                seen.push_back(
                    uint8_t((rgb[c] * alpha + background[c] * (255 - alpha) + 127) / 255));
        }
    }
    return seen;
}

// Red, green, blue per pixel of a VORK file, its levels widened.
Bytes ColoursOf(const VorkImage& image) {
    Bytes colours;
    for (uint8_t index : image.Pixels) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t level = image.Palette[index * 3 + c];
            colours.push_back(uint8_t(level << 2 | level >> 4));
        }
    }
    return colours;
}

double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

int LargestError(const Bytes& a, const Bytes& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - b[i]));
    return largest;
}

// The pixels of a lossy file as ImageMagick decodes them, turned as its orientation says.
Bytes DecodedByImageMagick(const std::string& dir, const std::string& name) {
    ProgramArguments line = {{"/usr/bin/convert", name, "-auto-orient", "-depth", "8", "rgb:-"},
                             {}};
    EXPECT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/decoded.rgb"), 0);
    return ReadFileBytes(dir + "/decoded.rgb");
}

struct Background {
    const char* Option;  // nullptr: the default
    uint8_t Rgb[3];
};

class ImportRealWriters : public testing::TestWithParam<WriterCase> {};

TEST_P(ImportRealWriters, ReadsBackAsTheKnownPicture) {
    const WriterCase& row = GetParam();
    const std::string dir = TempDir();
    WriteSources(dir);
    ProgramArguments line = {{"/bin/sh", "-c", row.Command}, {}};
    ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/writer.log", dir + "/writer.log"), 0)
        << row.Command;

    const Background backgrounds[] = {{nullptr, {0, 0, 0}},
                                      {"--background=40a0ff", {0x40, 0xA0, 0xFF}}};
    for (const Background& background : backgrounds) {
        if (background.Option != nullptr && row.From != Source::Rgba) continue;
        std::vector<std::string> arguments = {"import", "-o", dir + "/out.vrk",
                                              dir + "/" + row.Out};
        if (background.Option != nullptr) arguments.push_back(background.Option);
        const VorkRun run = RunVork(arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Error;
        EXPECT_EQ(run.Error, "");
        EXPECT_NE(run.Output.find(": 48x36, "), std::string::npos) << run.Output;

        const VorkImage image = ReadVork(ReadFileBytes(dir + "/out.vrk"));
        ASSERT_EQ(image.Error, "");
        ASSERT_EQ(image.Width, Width);
        ASSERT_EQ(image.Height, Height);
        const Bytes expected = Expected(row.From, background.Rgb);
        const Bytes colours = ColoursOf(image);
        if (row.Kept == Fidelity::Lossless) {
            EXPECT_LE(LargestError(colours, expected), 2) << "PSNR " << Psnr(colours, expected);
        } else {
            EXPECT_GE(Psnr(colours, expected), 25.0);
            EXPECT_GE(Psnr(colours, DecodedByImageMagick(dir, row.Out)), 36.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, ImportRealWriters, testing::ValuesIn(WriterCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
