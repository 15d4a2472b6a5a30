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

namespace {

constexpr uint16_t Width = 48;
constexpr uint16_t Height = 36;
constexpr uint16_t Block = 6;  // the picture is blocks of one colour and one alpha each

// The colour of a block: every block differs, and so does every corner of the picture.
void BlockColour(uint16_t bx, uint16_t by, uint8_t rgb[3]) {
    rgb[0] = uint8_t(20 + bx * 29);
    rgb[1] = uint8_t(240 - by * 33);
    rgb[2] = uint8_t((bx * 53 + by * 71) % 256);
}

uint8_t BlockAlpha(uint16_t bx, uint16_t by) {
    constexpr uint8_t Alphas[] = {255, 0, 128, 200, 64, 255, 30, 160};
    return Alphas[(bx + by * 3) % 8];
}

enum class Source : uint8_t { Rgb, Rgba, RgbTurned };
enum class Fidelity : uint8_t { Lossless, Lossy };

struct WriterCase {
    const char* Name;
    Source From;
    Fidelity Kept;
    const char* Command;  // in the test's folder: src.ppm, src.pam, alpha.pgm, turned.ppm -> OUT
    const char* Out;
};

// Pillow writes what it is given; orientation 6 says the stored pixels are to be turned
// clockwise to be seen, so turned.ppm holds the picture turned counter-clockwise.
#define PILLOW "/usr/bin/python3 -c \"from PIL import Image; "
#define PILLOW_RGBA \
    PILLOW "i = Image.open('src.ppm').convert('RGBA'); i.putalpha(Image.open('alpha.pgm')); "

const WriterCase WriterCases[] = {
    {"ImageMagickPng", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.png", "out.png"},
    {"ImageMagickPng16Bit", Source::Rgb, Fidelity::Lossless,
     "convert src.ppm -depth 16 png48:out.png", "out.png"},
    {"ImageMagickPngPalette", Source::Rgb, Fidelity::Lossless, "convert src.ppm png8:out.png",
     "out.png"},
    {"ImageMagickPngInterlaced", Source::Rgb, Fidelity::Lossless,
     "convert src.ppm -interlace PNG out.png", "out.png"},
    {"ImageMagickPngAlpha", Source::Rgba, Fidelity::Lossless, "convert src.pam png32:out.png",
     "out.png"},
    {"ImageMagickJpegProgressive", Source::Rgb, Fidelity::Lossy,
     "convert src.ppm -quality 95 -interlace Plane out.jpg", "out.jpg"},
    {"ImageMagickJpegCmyk", Source::Rgb, Fidelity::Lossy,
     "convert src.ppm -colorspace CMYK -quality 95 out.jpg", "out.jpg"},
    {"ImageMagickGif", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.gif", "out.gif"},
    {"ImageMagickBmp", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.bmp", "out.bmp"},
    {"ImageMagickBmpAlpha", Source::Rgba, Fidelity::Lossless, "convert src.pam out.bmp", "out.bmp"},
    {"ImageMagickTiff", Source::Rgb, Fidelity::Lossless, "convert src.ppm -compress lzw out.tif",
     "out.tif"},
    {"ImageMagickTiffAlpha", Source::Rgba, Fidelity::Lossless, "convert src.pam out.tif",
     "out.tif"},
    {"ImageMagickPcx24Bit", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.pcx", "out.pcx"},
    {"NetpbmPpm", Source::Rgb, Fidelity::Lossless, "pnmtoplainpnm src.ppm > out.ppm", "out.ppm"},
    {"NetpbmPng", Source::Rgb, Fidelity::Lossless, "pnmtopng src.ppm > out.png", "out.png"},
    {"NetpbmPngAlpha", Source::Rgba, Fidelity::Lossless,
     "pnmtopng -alpha=alpha.pgm src.ppm > out.png", "out.png"},
    {"NetpbmJpegProgressive", Source::Rgb, Fidelity::Lossy,
     "pnmtojpeg --progressive --quality=95 src.ppm > out.jpg", "out.jpg"},
    {"NetpbmBmp", Source::Rgb, Fidelity::Lossless, "ppmtobmp src.ppm > out.bmp", "out.bmp"},
    {"NetpbmTiff", Source::Rgb, Fidelity::Lossless, "pnmtotiff src.ppm > out.tif", "out.tif"},
    {"NetpbmPcx24Bit", Source::Rgb, Fidelity::Lossless, "ppmtopcx -24bit src.ppm > out.pcx",
     "out.pcx"},
    {"NetpbmPcx8Bit", Source::Rgb, Fidelity::Lossless, "ppmtopcx -8bit src.ppm > out.pcx",
     "out.pcx"},
    {"PillowPngAlpha", Source::Rgba, Fidelity::Lossless, PILLOW_RGBA "i.save('out.png')\"",
     "out.png"},
    {"PillowWebpLossless", Source::Rgba, Fidelity::Lossless,
     PILLOW_RGBA "i.save('out.webp', lossless=True)\"", "out.webp"},
    {"PillowWebpLossy", Source::Rgb, Fidelity::Lossy,
     PILLOW "Image.open('src.ppm').save('out.webp', quality=95)\"", "out.webp"},
    {"PillowJpegExif6", Source::RgbTurned, Fidelity::Lossy,
     PILLOW "e = Image.Exif(); e[0x0112] = 6; Image.open('turned.ppm').save('out.jpg', quality=95, "
            "exif=e)\"",
     "out.jpg"},
    {"PillowGif", Source::Rgb, Fidelity::Lossless, PILLOW "Image.open('src.ppm').save('out.gif')\"",
     "out.gif"},
    {"PillowBmp", Source::Rgb, Fidelity::Lossless, PILLOW "Image.open('src.ppm').save('out.bmp')\"",
     "out.bmp"},
    {"PillowTiff", Source::Rgb, Fidelity::Lossless,
     PILLOW "Image.open('src.ppm').save('out.tif')\"", "out.tif"},
    {"PillowPcx24Bit", Source::Rgb, Fidelity::Lossless,
     PILLOW "Image.open('src.ppm').save('out.pcx')\"", "out.pcx"},
};

void PrintTo(const WriterCase& row, std::ostream* out) { *out << row.Name; }

Bytes Header(const std::string& text) { return Bytes(text.begin(), text.end()); }

// src.ppm, src.pam (with alpha), alpha.pgm and turned.ppm of the known picture.
void WriteSources(const std::string& dir) {
    Bytes ppm = Header("P6\n48 36\n255\n");
    Bytes pam =
        Header("P7\nWIDTH 48\nHEIGHT 36\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    Bytes pgm = Header("P5\n48 36\n255\n");
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            uint8_t rgb[3];
            BlockColour(x / Block, y / Block, rgb);
            ppm.insert(ppm.end(), rgb, rgb + 3);
            pam.insert(pam.end(), rgb, rgb + 3);
            pam.push_back(BlockAlpha(x / Block, y / Block));
            pgm.push_back(BlockAlpha(x / Block, y / Block));
        }
    }
    // Turned counter-clockwise, Height columns by Width rows: stored pixel (c, r) is the seen
    // pixel (Width - 1 - r, c), which a clockwise turn puts back.
    Bytes turned = Header("P6\n36 48\n255\n");
    for (uint16_t r = 0; r < Width; ++r) {
        for (uint16_t c = 0; c < Height; ++c) {
            const uint16_t x = uint16_t(Width - 1 - r);
            const uint16_t y = c;
            uint8_t rgb[3];
            BlockColour(x / Block, y / Block, rgb);
            turned.insert(turned.end(), rgb, rgb + 3);
        }
    }
    WriteFileBytes(dir + "/src.ppm", ppm);
    WriteFileBytes(dir + "/src.pam", pam);
    WriteFileBytes(dir + "/alpha.pgm", pgm);
    WriteFileBytes(dir + "/turned.ppm", turned);
}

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
