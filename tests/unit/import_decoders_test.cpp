// vork import's own decoders of PNG (libpng), JPEG (libjpeg-turbo), GIF and still WebP (libwebp)
// give exactly the levels that libvips gives from the same files, as vork import decoded them
// before: the same size, bands and bytes, turned by the same orientation. The files are every
// PNG, JPEG, GIF and WebP of the writer table, and the kinds it lacks: grey of 2 bits, 16-bit
// grey with alpha, palettes with transparency, grey and CMYK JPEGs, every EXIF orientation, an
// eXIf chunk in a PNG, GIFs with transparency, interlaced, with a frame smaller than the screen
// and with two frames, and WebPs lossy and lossless, with and without alpha, of odd sides and
// in every EXIF orientation. A WebP larger than its fit box, which libwebp shrinks as it
// decodes, gives the levels that vork's libvips module gives it shrunk.
// A PNG larger than its fit box is shrunk by blocks as its rows arrive: every block the mean
// of its pixels, worked out here from libvips's levels, whether the file is interlaced or not;
// TIFF and PNM, whose rows libvips gives from the top, and BMP, decoded by vork itself when it
// is shrunk, give the same means, and WebP, which libwebp shrinks as it decodes, the same
// picture's mean within two levels.
#include "vork/import_decoders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/writer_cases.h"

namespace {

struct ExtraCase {
    const char* Name;
    const char* Command;  // in the writer table's folder
    const char* Out;
};

#define TURNED PILLOW "e = Image.Exif(); e[0x0112] = "
#define TURNED_JPEG(n) TURNED #n "; Image.open('turned.ppm').save('out.jpg', exif=e)\""
#define TURNED_WEBP(n, options) \
    TURNED #n "; Image.open('turned.ppm').save('out.webp', exif=e" options ")\""

const ExtraCase ExtraCases[] = {
    {"PngGrey2Bit", "convert src.ppm -colorspace gray -depth 2 out.png", "out.png"},
    {"PngGrey16BitAlpha", "convert src.pam -colorspace gray -depth 16 out.png", "out.png"},
    {"PngPaletteAlpha", "convert src.pam png8:out.png", "out.png"},
    {"PngExif6", TURNED "6; Image.open('turned.ppm').save('out.png', exif=e)\"", "out.png"},
    {"GifAlpha", "convert src.pam out.gif", "out.gif"},
    {"GifInterlaced", "convert src.ppm -interlace GIF out.gif", "out.gif"},
    {"GifFrameInScreen", "convert src.ppm -repage 60x50+5+7 out.gif", "out.gif"},
    {"GifAlphaFrameInScreen", "convert src.pam -repage 60x50+5+7 out.gif", "out.gif"},
    {"GifTwoFrames", "convert src.ppm turned.ppm -repage 48x48+0+0 out.gif", "out.gif"},
    {"GifPillowAlpha", PILLOW_RGBA "i.save('out.gif')\"", "out.gif"},
    {"JpegGrey", "convert src.ppm -colorspace gray out.jpg", "out.jpg"},
    {"JpegBaseline", "pnmtojpeg --quality=80 src.ppm > out.jpg", "out.jpg"},
    {"JpegPillowCmyk", PILLOW "Image.open('src.ppm').convert('CMYK').save('out.jpg')\"", "out.jpg"},
    {"JpegExif1", TURNED_JPEG(1), "out.jpg"},
    {"JpegExif2", TURNED_JPEG(2), "out.jpg"},
    {"JpegExif3", TURNED_JPEG(3), "out.jpg"},
    {"JpegExif4", TURNED_JPEG(4), "out.jpg"},
    {"JpegExif5", TURNED_JPEG(5), "out.jpg"},
    {"JpegExif7", TURNED_JPEG(7), "out.jpg"},
    {"JpegExif8", TURNED_JPEG(8), "out.jpg"},
    {"WebpLossyAlpha", PILLOW_RGBA "i.save('out.webp', quality=80)\"", "out.webp"},
    {"WebpLosslessOpaque", "convert src.ppm -define webp:lossless=true out.webp", "out.webp"},
    {"WebpLossyOddSides", "convert src.ppm -crop 47x35+0+0 +repage -quality 75 out.webp",
     "out.webp"},
    {"WebpLossyAlphaOddSides", "convert src.pam -crop 45x33+1+1 +repage -quality 60 out.webp",
     "out.webp"},
    {"WebpLosslessAlphaOddSides",
     "convert src.pam -crop 45x33+1+1 +repage -define webp:lossless=true out.webp", "out.webp"},
    {"WebpExif1", TURNED_WEBP(1, ""), "out.webp"},
    {"WebpExif2", TURNED_WEBP(2, ""), "out.webp"},
    {"WebpExif3", TURNED_WEBP(3, ", lossless=True"), "out.webp"},
    {"WebpExif4", TURNED_WEBP(4, ""), "out.webp"},
    {"WebpExif5", TURNED_WEBP(5, ", lossless=True"), "out.webp"},
    {"WebpExif6", TURNED_WEBP(6, ""), "out.webp"},
    {"WebpExif7", TURNED_WEBP(7, ""), "out.webp"},
    {"WebpExif8", TURNED_WEBP(8, ", lossless=True"), "out.webp"},
};

// The levels as libvips gives them: loaded, turned, 16-bit levels by their high byte.
bool DecodeWithVips(const std::string& path, DecodedPixels& pixels) {
    VipsImage* loaded =
        vips_image_new_from_file(path.c_str(), "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    if (loaded == nullptr) return false;
    pixels.Cmyk = loaded->Type == VIPS_INTERPRETATION_CMYK;
    VipsImage* turned = nullptr;
    VipsImage* shifted = nullptr;
    VipsImage* levels = nullptr;
    bool done = vips_autorot(loaded, &turned, nullptr) == 0;
    if (done && turned->BandFmt == VIPS_FORMAT_USHORT) {
        done = vips_rshift_const1(turned, &shifted, 8, nullptr) == 0;
    }
    if (done) done = vips_cast_uchar(shifted != nullptr ? shifted : turned, &levels, nullptr) == 0;
    if (done) {
        size_t bytes = 0;
        void* memory = vips_image_write_to_memory(levels, &bytes);
        const uint8_t* data = static_cast<const uint8_t*>(memory);
        pixels.Width = uint32_t(levels->Xsize);
        pixels.Height = uint32_t(levels->Ysize);
        pixels.Bands = levels->Bands;
        pixels.Levels.assign(data, data + bytes);
        g_free(memory);
        done = memory != nullptr;
    }
    for (VipsImage* image : {loaded, turned, shifted, levels}) {
        if (image != nullptr) g_object_unref(image);
    }
    return done;
}

bool IsJpeg(const std::string& name) { return name.substr(name.size() - 4) == ".jpg"; }
bool IsGif(const std::string& name) { return name.substr(name.size() - 4) == ".gif"; }
bool IsWebp(const std::string& name) { return name.substr(name.size() - 5) == ".webp"; }

void ExpectSamePicture(const DecodedPixels& own, const DecodedPixels& reference) {
    EXPECT_EQ(own.Width, reference.Width);
    EXPECT_EQ(own.Height, reference.Height);
    EXPECT_EQ(own.Bands, reference.Bands);
    EXPECT_EQ(own.Cmyk, reference.Cmyk);
    EXPECT_TRUE(own.Levels == reference.Levels) << "the levels differ";
}

void ExpectSameAsVips(const std::string& command, const std::string& out) {
    const std::string dir = TempDir();
    WriteSources(dir);
    ProgramArguments line = {{"/bin/sh", "-c", command}, {}};
    ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/writer.log", dir + "/writer.log"), 0)
        << command;
    const std::string path = dir + "/" + out;

    DecodedPixels reference;
    ASSERT_TRUE(DecodeWithVips(path, reference)) << vips_error_buffer();
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    DecodedPixels own;
    const DecodeRequest request;
    bool taken = true;
    const ImportFailure failure = IsJpeg(out)   ? DecodeJpeg(descriptor, request, own)
                                  : IsGif(out)  ? DecodeGif(descriptor, request, own, taken)
                                  : IsWebp(out) ? DecodeWebp(descriptor, request, own, taken)
                                                : DecodePng(descriptor, request, own);
    close(descriptor);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(taken) << "left to libvips";
    ExpectSamePicture(own, reference);
}

class ImportDecoders : public testing::Test {
   protected:
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("import_decoders_test"), 0); }
};

TEST_F(ImportDecoders, GiveLibvipsLevelsForTheWriterTable) {
    int compared = 0;
    for (const WriterCase& row : WriterCases) {
        const std::string out = row.Out;
        if (!IsJpeg(out) && !IsGif(out) && !IsWebp(out) && out.substr(out.size() - 4) != ".png")
            continue;
        SCOPED_TRACE(row.Name);
        ExpectSameAsVips(row.Command, out);
        ++compared;
    }
    EXPECT_GE(compared, 16);  // the table's PNGs, JPEGs, GIFs and WebPs were all found
}

class ImportDecoderKinds : public testing::TestWithParam<ExtraCase> {
   protected:
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("import_decoders_test"), 0); }
};

TEST_P(ImportDecoderKinds, GiveLibvipsLevels) {
    ExpectSameAsVips(GetParam().Command, GetParam().Out);
}

void PrintTo(const ExtraCase& row, std::ostream* out) { *out << row.Name; }

INSTANTIATE_TEST_SUITE_P(Kinds, ImportDecoderKinds, testing::ValuesIn(ExtraCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A picture of 203x141 pixels whose sides are no multiple of the blocks, in colours and an
// alpha that change from pixel to pixel, wholly transparent in places.
void WriteOddPicture(const std::string& path) {
    constexpr uint32_t OddWidth = 203, OddHeight = 141;
    Bytes pam =
        Header("P7\nWIDTH 203\nHEIGHT 141\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    for (uint32_t y = 0; y < OddHeight; ++y) {
        for (uint32_t x = 0; x < OddWidth; ++x) {
            const uint8_t alpha = (x / 5 + y / 3) % 4 == 0 ? 0 : uint8_t(x * 11 + y * 3);
            pam.insert(pam.end(), {uint8_t(x * 5 + y), uint8_t(y * 7), uint8_t(x ^ y), alpha});
        }
    }
    WriteFileBytes(path, pam);
}

// Each reduction x reduction block of full as one pixel, its colours weighted by alpha.
DecodedPixels BlockMeans(const DecodedPixels& full, uint32_t reduction) {
    DecodedPixels means = full;
    means.Width = (full.Width + reduction - 1) / reduction;
    means.Height = (full.Height + reduction - 1) / reduction;
    const uint32_t bands = uint32_t(full.Bands);
    const bool alpha = full.Cmyk ? bands == 5 : bands == 2 || bands == 4;
    const uint32_t colours = alpha ? bands - 1 : bands;
    means.Levels.assign(size_t(means.Width) * means.Height * bands, 0);
    for (uint32_t by = 0; by < means.Height; ++by) {
        for (uint32_t bx = 0; bx < means.Width; ++bx) {
            uint64_t sums[4] = {}, weight = 0, count = 0;
            for (uint32_t y = by * reduction; y < std::min(full.Height, (by + 1) * reduction);
                 ++y) {
                for (uint32_t x = bx * reduction; x < std::min(full.Width, (bx + 1) * reduction);
                     ++x) {
                    const uint8_t* pixel = &full.Levels[(size_t(y) * full.Width + x) * bands];
                    const uint32_t w = alpha ? pixel[colours] : 1;
                    for (uint32_t c = 0; c < colours; ++c) sums[c] += pixel[c] * w;
                    if (alpha) sums[colours] += pixel[colours];
                    weight += w;
                    ++count;
                }
            }
            uint8_t* out = &means.Levels[(size_t(by) * means.Width + bx) * bands];
            for (uint32_t c = 0; c < colours; ++c)
                out[c] = uint8_t(weight == 0 ? 0 : (sums[c] + weight / 2) / weight);
            if (alpha) out[colours] = uint8_t((sums[colours] + count / 2) / count);
        }
    }
    return means;
}

struct ReducedCase {
    const char* Name;
    const char* Options;  // convert's, for the PNG made of the odd picture
    const char* Type;     // before the PNG's name
    uint32_t FitWidth, FitHeight;
    uint32_t Reduction;  // by which the box lets the decoder shrink 203x141
};

const ReducedCase ReducedCases[] = {
    {"RgbBy4", "-alpha off", "", 50, 40, 4},
    {"RgbAlphaBy2", "", "", 101, 70, 2},
    {"RgbAlphaBy8", "", "", 25, 17, 8},
    {"RgbAlphaBy16", "", "", 12, 8, 16},
    {"Grey2BitBy4", "-alpha off -colorspace gray -depth 2", "", 40, 40, 4},
    {"GreyAlpha16BitBy2", "-colorspace gray -depth 16", "", 90, 90, 2},
    {"PaletteAlphaBy4", "-colors 64", "png8:", 50, 35, 4},
};

void PrintTo(const ReducedCase& row, std::ostream* out) { *out << row.Name; }

class ImportReducedPng : public testing::TestWithParam<ReducedCase> {
   protected:
    static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("import_decoders_test"), 0); }
};

TEST_P(ImportReducedPng, GivesTheBlockMeansInterlacedOrNot) {
    const ReducedCase& row = GetParam();
    const std::string dir = TempDir();
    WriteOddPicture(dir + "/odd.pam");
    DecodeRequest request;
    request.FitWidth = row.FitWidth;
    request.FitHeight = row.FitHeight;
    DecodedPixels expected;
    for (const char* interlace : {"None", "PNG"}) {
        SCOPED_TRACE(interlace);
        const std::string name = std::string(interlace) + ".png";
        const std::string command = std::string("convert odd.pam ") + row.Options + " -interlace " +
                                    interlace + " " + row.Type + name;
        ProgramArguments line = {{"/bin/sh", "-c", command}, {}};
        ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/convert.log", dir + "/convert.log"),
                  0)
            << command;
        DecodedPixels full;
        ASSERT_TRUE(DecodeWithVips(dir + "/" + name, full)) << vips_error_buffer();
        if (expected.Levels.empty()) expected = BlockMeans(full, row.Reduction);
        const int descriptor = open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        DecodedPixels own;
        const ImportFailure failure = DecodePng(descriptor, request, own);
        close(descriptor);
        ASSERT_EQ(failure, "");
        EXPECT_EQ(own.ClaimedWidth, 203u);
        EXPECT_EQ(own.ClaimedHeight, 141u);
        EXPECT_EQ(own.Width, expected.Width);
        EXPECT_EQ(own.Height, expected.Height);
        EXPECT_EQ(own.Bands, expected.Bands);
        EXPECT_TRUE(own.Levels == expected.Levels) << "the levels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImportReducedPng, testing::ValuesIn(ReducedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The picture's mean levels, its colours weighted by alpha as the blocks' are.
std::vector<double> MeanLevels(const DecodedPixels& pixels) {
    const size_t bands = size_t(pixels.Bands);
    const bool alpha = pixels.Cmyk ? bands == 5 : bands == 2 || bands == 4;
    const size_t colours = alpha ? bands - 1 : bands;
    std::vector<double> sums(bands, 0);
    double weight = 0;
    for (size_t i = 0; i < pixels.Levels.size(); i += bands) {
        const double w = alpha ? pixels.Levels[i + colours] : 1;
        for (size_t c = 0; c < colours; ++c) sums[c] += pixels.Levels[i + c] * w;
        if (alpha) sums[colours] += pixels.Levels[i + colours];
        weight += w;
    }
    const double count = double(pixels.Levels.size() / bands);
    for (size_t c = 0; c < bands; ++c) sums[c] /= c < colours ? weight : count;
    return sums;
}

struct ShrunkCase {
    const char* Name;
    const char* Command;  // odd.pam -> the file
    const char* Out;
    VipsLoader Loader;  // Magick and Gif: the BMP and GIF that vork decodes itself when shrunk
    // libwebp shrinks WebP itself as it decodes, by its own weights and to sides it rounds to
    // the nearest: only the picture's mean is kept.
    bool ByLoader;
};

const ShrunkCase ShrunkCases[] = {
    {"PpmRaw", "convert odd.pam -alpha off out.ppm", "out.ppm", VipsLoader::Pnm, false},
    {"PgmPlain", "convert odd.pam -alpha off -colorspace gray -compress none out.pgm", "out.pgm",
     VipsLoader::Pnm, false},
    {"TiffAlpha", "convert odd.pam out.tif", "out.tif", VipsLoader::Tiff, false},
    {"Tiff16BitLzw", "convert odd.pam -alpha off -depth 16 -compress lzw out.tif", "out.tif",
     VipsLoader::Tiff, false},
    {"TiffTiled", "convert odd.pam -define tiff:tile-geometry=32x32 out.tif", "out.tif",
     VipsLoader::Tiff, false},
    {"TiffCmyk", "convert odd.pam -alpha off -colorspace CMYK out.tif", "out.tif", VipsLoader::Tiff,
     false},
    {"WebpLossless", "convert odd.pam -define webp:lossless=true out.webp", "out.webp",
     VipsLoader::Webp, true},
    // BMP, decoded by vork itself where ImageMagick would hold it whole.
    {"BmpImageMagick", "convert odd.pam -alpha off out.bmp", "out.bmp", VipsLoader::Magick, false},
    {"BmpImageMagickAlpha", "convert odd.pam out.bmp", "out.bmp", VipsLoader::Magick, false},
    {"BmpImageMagick4Bit", "convert odd.pam -alpha off -colors 16 bmp3:out.bmp", "out.bmp",
     VipsLoader::Magick, false},
    {"BmpNetpbm", "convert odd.pam -alpha off ppm:- | ppmtobmp > out.bmp", "out.bmp",
     VipsLoader::Magick, false},
    {"BmpPillow8Bit",
     "convert odd.pam odd.png && " PILLOW
     "Image.open('odd.png').convert('RGB').quantize(200).save('out.bmp')\"",
     "out.bmp", VipsLoader::Magick, false},
    {"BmpPillow1Bit",
     "convert odd.pam odd.png && " PILLOW "Image.open('odd.png').convert('1').save('out.bmp')\"",
     "out.bmp", VipsLoader::Magick, false},
    // GIF, decoded by vork itself where libvips would hold the whole screen.
    {"GifImageMagickAlpha", "convert odd.pam out.gif", "out.gif", VipsLoader::Gif, false},
    {"GifImageMagick", "convert odd.pam -alpha off out.gif", "out.gif", VipsLoader::Gif, false},
    {"GifInterlaced", "convert odd.pam -alpha off -interlace GIF out.gif", "out.gif",
     VipsLoader::Gif, false},
    {"GifFrameInScreen", "convert odd.pam -alpha off -repage 250x180+20+15 out.gif", "out.gif",
     VipsLoader::Gif, false},
    {"GifAlphaFrameInScreen", "convert odd.pam -repage 250x180+20+15 out.gif", "out.gif",
     VipsLoader::Gif, false},
    {"GifPillow", "convert odd.pam odd.png && " PILLOW "Image.open('odd.png').save('out.gif')\"",
     "out.gif", VipsLoader::Gif, false},
};

void PrintTo(const ShrunkCase& row, std::ostream* out) { *out << row.Name; }

class ImportShrunkAsDecoded : public testing::TestWithParam<ShrunkCase> {
   protected:
    static void SetUpTestSuite() { ASSERT_TRUE(VorkVipsDecoding()->Start("import_decoders_test")); }
};

TEST_P(ImportShrunkAsDecoded, GivesTheBlockMeans) {
    const ShrunkCase& row = GetParam();
    const std::string dir = TempDir();
    WriteOddPicture(dir + "/odd.pam");
    ProgramArguments line = {{"/bin/sh", "-c", row.Command}, {}};
    ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/convert.log", dir + "/convert.log"), 0);
    const std::string path = dir + "/" + row.Out;
    DecodedPixels full;
    ASSERT_TRUE(DecodeWithVips(path, full)) << vips_error_buffer();
    const DecodedPixels expected = BlockMeans(full, 4);
    DecodeRequest request;
    request.FitWidth = 50;  // 203x141 fits as 50x35, by blocks of 4; 250x180 as 50x36, too
    request.FitHeight = 40;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    DecodedPixels own;
    bool taken = true;
    const ImportFailure failure =
        row.Loader == VipsLoader::Magick ? DecodeShrunkBmp(descriptor, request, own, taken)
        : row.Loader == VipsLoader::Gif
            ? DecodeGif(descriptor, request, own, taken)
            : VorkVipsDecoding()->Decode(descriptor, row.Loader, nullptr, request, own);
    close(descriptor);
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(taken);
    EXPECT_EQ(own.ClaimedWidth, full.Width);
    EXPECT_EQ(own.ClaimedHeight, full.Height);
    EXPECT_EQ(own.Bands, expected.Bands);
    EXPECT_EQ(own.Cmyk, full.Cmyk);
    if (!row.ByLoader) {
        EXPECT_EQ(own.Width, expected.Width);
        EXPECT_EQ(own.Height, expected.Height);
        EXPECT_TRUE(own.Levels == expected.Levels) << "the levels differ";
        return;
    }
    EXPECT_EQ(own.Width, 51u);  // 50.75 and 35.25, rounded
    EXPECT_EQ(own.Height, 35u);
    const std::vector<double> mean = MeanLevels(own), fullMean = MeanLevels(full);
    for (size_t band = 0; band < mean.size(); ++band)
        EXPECT_NEAR(mean[band], fullMean[band], 2.0) << "band " << band;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportShrunkAsDecoded, testing::ValuesIn(ShrunkCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A WebP larger than its fit box: libwebp's scaler, asked for the sides libvips asked it for,
// gives the levels vork's libvips module gives, turned as the EXIF chunk says.
const ExtraCase ShrunkWebpCases[] = {
    {"Lossless", "convert odd.pam -define webp:lossless=true out.webp", "out.webp"},
    // 50.5x35.5 by 4, rounded half to even: 50x36.
    {"LosslessHalfSides",
     "convert odd.pam -crop 202x142+0+0 +repage -define webp:lossless=true out.webp", "out.webp"},
    {"LossyAlpha", "convert odd.pam -quality 70 out.webp", "out.webp"},
    {"LossyOpaque", "convert odd.pam -alpha off -quality 90 out.webp", "out.webp"},
    {"LossyExif6",
     "convert odd.pam -alpha off odd.png && " PILLOW
     "e = Image.Exif(); e[0x0112] = 6; Image.open('odd.png').save('out.webp', exif=e)\"",
     "out.webp"},
};

class ImportShrunkWebp : public testing::TestWithParam<ExtraCase> {
   protected:
    static void SetUpTestSuite() { ASSERT_TRUE(VorkVipsDecoding()->Start("import_decoders_test")); }
};

TEST_P(ImportShrunkWebp, GivesTheLevelsOfLibvipsScaleOnLoad) {
    const std::string dir = TempDir();
    WriteOddPicture(dir + "/odd.pam");
    ProgramArguments line = {{"/bin/sh", "-c", GetParam().Command}, {}};
    ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/convert.log", dir + "/convert.log"), 0);
    const std::string path = dir + "/" + GetParam().Out;
    DecodeRequest request;
    request.FitWidth = 50;  // by 4: 203x141 as 51x35, and 141x203 as 35x51
    request.FitHeight = 50;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    DecodedPixels reference, own;
    const ImportFailure vipsFailure =
        VorkVipsDecoding()->Decode(descriptor, VipsLoader::Webp, nullptr, request, reference);
    bool taken = false;
    const ImportFailure failure = DecodeWebp(descriptor, request, own, taken);
    close(descriptor);
    ASSERT_EQ(vipsFailure, "");
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(taken);
    EXPECT_LT(own.Width, own.ClaimedWidth);  // it was shrunk
    EXPECT_EQ(own.ClaimedWidth, reference.ClaimedWidth);
    EXPECT_EQ(own.ClaimedHeight, reference.ClaimedHeight);
    ExpectSamePicture(own, reference);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImportShrunkWebp, testing::ValuesIn(ShrunkWebpCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An animation is left to libvips, which lays its frames over each other.
TEST(ImportWebpAnimation, IsLeftToLibvips) {
    const std::string dir = TempDir();
    WriteSources(dir);
    ProgramArguments line = {{"/bin/sh", "-c",
                              PILLOW "a = Image.open('src.ppm'); b = Image.open('turned.ppm')"
                                     ".resize(a.size); a.save('out.webp', save_all=True, "
                                     "append_images=[b], duration=100)\""},
                             {}};
    ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/writer.log", dir + "/writer.log"), 0);
    const int descriptor = open((dir + "/out.webp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    DecodedPixels own;
    bool taken = true;
    const ImportFailure failure = DecodeWebp(descriptor, DecodeRequest(), own, taken);
    close(descriptor);
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(taken);
    EXPECT_TRUE(own.Levels.empty());
}

}  // namespace
