// Pictures brought to a few 6-bit colours: what every result must hold, pictures of few
// colours kept exactly, dithering, the same bytes every time, and alpha laid over a background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

#include "colour/colour.h"
#include "tests/colour/scrambled.h"
#include "video/dac_level.h"

namespace {

// The colour function returns 0xRRGGBB. Pixels are appended row by row, red first, so pixel (x, y)
// starts at byte (y * width + x) * 3. The parameter is a plain function pointer, so a lambda
// passed here cannot capture anything.
RgbPicture MakePicture(uint32_t width, uint32_t height,
                       uint32_t (*colourAt)(uint32_t x, uint32_t y)) {
    RgbPicture picture;
    picture.Width = width;
    picture.Height = height;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t colour = colourAt(x, y);
            picture.Pixels.push_back(uint8_t(colour >> 16));
            picture.Pixels.push_back(uint8_t(colour >> 8));
            picture.Pixels.push_back(uint8_t(colour));
        }
    }
    return picture;
}

// The 6-bit level nearest an 8-bit one, found by trying all 64; the lower one on a tie.
uint8_t NearestLevelByTrial(uint8_t level) {
    uint8_t best = 0;
    for (uint8_t v = 1; v <= 63; v++) {
        // Strictly less keeps the earlier level on a tie: 2 is as far from 0 (level 0) as from 4
        // (level 1), so best stays 0.
        if (std::abs(WidenDacLevel(v) - level) < std::abs(WidenDacLevel(best) - level)) best = v;
    }
    return best;
}

// Packs the three levels into 18 bits, six each, so two results are equal exactly when all three
// levels are. Levels 1, 2 and 3 give 4096 + 128 + 3 = 4227.
uint32_t LevelColourByTrial(const uint8_t* rgb) {
    return uint32_t(NearestLevelByTrial(rgb[0])) << 12 |
           uint32_t(NearestLevelByTrial(rgb[1])) << 6 | NearestLevelByTrial(rgb[2]);
}

// Make is a function and not a finished picture, so each call builds a fresh copy and a test can
// quantise two separate ones.
struct QuantiseCase {
    const char* Name;
    RgbPicture (*Make)();
    uint16_t Colours;
    Dithering Dither;
    uint16_t MostColoursExpected;  // the colours asked for, or 2 when fewer were asked
};

// Pictures of at most as many 6-bit colours as asked for.
const QuantiseCase FewColourCases[] = {
    {"OnePixel", [] { return MakePicture(1, 1, [](uint32_t, uint32_t) { return 0x123456u; }); },
     255, Dithering::None, 255},
    {"OneColour", [] { return MakePicture(3, 2, [](uint32_t, uint32_t) { return 0x0A141Eu; }); },
     255, Dithering::None, 255},
    // 0, 1 and 2 share level 0 (2 lies halfway between 0 and 4), 3 takes level 1.
    {"SharedLevels",
     [] { return MakePicture(4, 1, [](uint32_t x, uint32_t) { return x * 0x010101u; }); }, 2,
     Dithering::None, 2},
    {"SixteenColours",
     [] {
         // The colour depends on x + y, so each row holds all sixteen values, shifted by one from
         // the row above. The mask drops the top byte, which is no part of a colour.
         return MakePicture(
             16, 16, [](uint32_t x, uint32_t y) { return Scrambled((x + y) % 16) & 0xFFFFFFu; });
     },
     16, Dithering::None, 16},
    {"AllLevelsOfGrey",
     [] {
         // x runs from 0 to 63, so each column is one level already in its widened form and needs
         // no rounding.
         return MakePicture(
             64, 2, [](uint32_t x, uint32_t) { return WidenDacLevel(uint8_t(x)) * 0x010101u; });
     },
     64, Dithering::None, 64},
};

// The last two cases ask for 1 and 1000 colours, and the bounds expected for them are 2 and 255.
const QuantiseCase ManyColourCases[] = {
    {"Noise255",
     [] {
         return MakePicture(
             64, 64, [](uint32_t x, uint32_t y) { return Scrambled(y * 64 + x) & 0xFFFFFFu; });
     },
     255, Dithering::None, 255},
    {"NoiseTwo",
     [] {
         return MakePicture(
             40, 30, [](uint32_t x, uint32_t y) { return Scrambled(y * 40 + x) & 0xFFFFFFu; });
     },
     2, Dithering::None, 2},
    {"NoiseDithered",
     [] {
         return MakePicture(
             40, 30, [](uint32_t x, uint32_t y) { return Scrambled(y * 40 + x) & 0xFFFFFFu; });
     },
     16, Dithering::FloydSteinberg, 16},
    {"GradientDithered",
     [] {
         // Red rises from 0 to 255 while green falls; blue reaches 7 * 30 = 210 and so stays
         // within its byte.
         return MakePicture(
             256, 8, [](uint32_t x, uint32_t y) { return x << 16 | (255 - x) << 8 | y * 30; });
     },
     7, Dithering::FloydSteinberg, 7},
    {"ColoursBelowTwo",
     [] {
         return MakePicture(8, 8, [](uint32_t x, uint32_t y) { return (x * 32) << 16 | y * 32; });
     },
     1, Dithering::None, 2},
    {"ColoursAbove255",
     [] {
         return MakePicture(
             64, 64, [](uint32_t x, uint32_t y) { return Scrambled(y * 64 + x) & 0xFFFFFFu; });
     },
     1000, Dithering::None, 255},
};

class Quantise : public testing::TestWithParam<QuantiseCase> {};
class QuantiseFewColours : public testing::TestWithParam<QuantiseCase> {};

TEST_P(Quantise, GivesValidIndexesAndLevels) {
    const QuantiseCase& test = GetParam();
    RgbPicture source = test.Make();
    IndexedPicture result;
    QuantisePicture(source, {test.Colours, test.Dither}, result);

    ASSERT_EQ(result.Width, source.Width);
    ASSERT_EQ(result.Height, source.Height);
    ASSERT_EQ(result.Indices.size(), size_t(source.Width) * source.Height);
    EXPECT_GE(result.ColourCount, 1);
    EXPECT_LE(result.ColourCount, test.MostColoursExpected);
    std::set<uint8_t> used(result.Indices.begin(), result.Indices.end());
    // The set is sorted, so its last value is the highest index. With that below ColourCount and
    // as many different values as ColourCount, no index is left out: for a count of 3 only 0, 1
    // and 2 fit.
    EXPECT_LT(*used.rbegin(), result.ColourCount);
    EXPECT_EQ(used.size(), result.ColourCount) << "every entry in use is used";
    // The palette has 256 entries of three bytes. With 16 colours, bytes 0 to 47 must be levels
    // and bytes 48 to 767 zero.
    for (int i = 0; i < 768; i++) {
        if (i < result.ColourCount * 3) {
            EXPECT_LE(result.Palette[i], 63) << "entry " << i / 3;
        } else {
            EXPECT_EQ(result.Palette[i], 0) << "unused entry " << i / 3;
        }
    }
}

// Every pixel shows the 6-bit levels nearest its own.
TEST_P(QuantiseFewColours, KeepsThemExactly) {
    const QuantiseCase& test = GetParam();
    RgbPicture source = test.Make();
    IndexedPicture result;
    QuantisePicture(source, {test.Colours, test.Dither}, result);

    std::set<uint32_t> levelColours;
    for (size_t i = 0; i < result.Indices.size(); i++) {
        const uint8_t* rgb = &source.Pixels[i * 3];
        const uint8_t* levels = &result.Palette[result.Indices[i] * 3];
        uint32_t wanted = LevelColourByTrial(rgb);
        ASSERT_EQ(uint32_t(levels[0]) << 12 | uint32_t(levels[1]) << 6 | levels[2], wanted)
            << "pixel " << i;
        levelColours.insert(wanted);
    }
    // Counts colours after rounding to levels, not source colours: SharedLevels has four greys in
    // its source but only levels 0 and 1, so two entries.
    EXPECT_EQ(result.ColourCount, levelColours.size());
}

TEST_P(Quantise, GivesTheSameBytesEveryTime) {
    const QuantiseCase& test = GetParam();
    RgbPicture source = test.Make();
    IndexedPicture first, second;
    QuantisePicture(source, {test.Colours, test.Dither}, first);
    second.Indices.assign(7, 99);  // leftovers of an earlier picture
    // Byte 700 lies in entry 233. Where that entry is unused, a call that wrote only the entries
    // in use would leave the 5 behind and the palettes would differ.
    second.Palette[700] = 5;
    QuantisePicture(test.Make(), {test.Colours, test.Dither}, second);
    EXPECT_EQ(first.ColourCount, second.ColourCount);
    // Copied into vectors because comparing the arrays themselves would compare their addresses.
    EXPECT_EQ(std::vector<uint8_t>(first.Palette, first.Palette + 768),
              std::vector<uint8_t>(second.Palette, second.Palette + 768));
    EXPECT_EQ(first.Indices, second.Indices);
}

// The name becomes part of the test's name, so within one table it must be unique and hold only
// letters, digits and underscores.
std::string NameOf(const testing::TestParamInfo<QuantiseCase>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(FewColours, Quantise, testing::ValuesIn(FewColourCases), NameOf);
INSTANTIATE_TEST_SUITE_P(ManyColours, Quantise, testing::ValuesIn(ManyColourCases), NameOf);
// Only the few-colour table fits here: the other pictures need more levels than they may have
// entries, so they cannot be kept exactly.
INSTANTIATE_TEST_SUITE_P(Pictures, QuantiseFewColours, testing::ValuesIn(FewColourCases), NameOf);

// Without dithering each pixel shows the entry of least cost, found here by trying them all: a
// picture of few colours keeps its own, so the nearest; otherwise the squared error plus three
// quarters of the squared error of luma (0.299, 0.587, 0.114 as 306, 601 and 117 of 1024).
TEST(QuantiseMapping, GivesEveryPixelItsEntryOfLeastCost) {
    struct Case {
        const QuantiseCase& Picture;
        bool LeansToLuma;
    };
    std::vector<Case> cases;
    for (const QuantiseCase& test : ManyColourCases) cases.push_back({test, true});
    for (const QuantiseCase& test : FewColourCases) cases.push_back({test, false});
    for (const Case& test : cases) {
        if (test.Picture.Dither != Dithering::None) continue;
        RgbPicture source = test.Picture.Make();
        IndexedPicture result;
        QuantisePicture(source, {test.Picture.Colours, test.Picture.Dither}, result);
        auto costOf = [&](size_t pixel, int entry) {
            int64_t squares = 0, luma = 0;
            for (int channel = 0; channel < 3; channel++) {
                int64_t d = int64_t(source.Pixels[pixel * 3 + channel]) -
                            WidenDacLevel(result.Palette[entry * 3 + channel]);
                squares += d * d;
                luma += d * (channel == 0 ? 306 : channel == 1 ? 601 : 117);
            }
            return test.LeansToLuma ? squares * 4 * 1024 * 1024 + 3 * luma * luma : squares;
        };
        for (size_t i = 0; i < result.Indices.size(); i++) {
            int64_t shown = costOf(i, result.Indices[i]);
            for (int entry = 0; entry < result.ColourCount; entry++) {
                ASSERT_LE(shown, costOf(i, entry)) << test.Picture.Name << ", pixel " << i;
                // A picture's own colours: the nearest entry of the lowest index.
                if (!test.LeansToLuma && entry < result.Indices[i]) {
                    ASSERT_LT(shown, costOf(i, entry)) << test.Picture.Name << ", pixel " << i;
                }
            }
        }
    }
}

// A smooth picture of many colours in 255 of them stays close to its source.
TEST(QuantiseQuality, KeepsASmoothPictureClose) {
    // Red and green alone tell the 32768 pixels apart, so no two share a source colour.
    RgbPicture source = MakePicture(
        256, 128, [](uint32_t x, uint32_t y) { return x << 16 | (y * 2) << 8 | ((x + y) / 2); });
    IndexedPicture result;
    QuantisePicture(source, {}, result);
    EXPECT_EQ(result.ColourCount, 255);
    // 35 dB is a mean square error of about 20.6, or some 4.5 levels of 255 in each channel.
    EXPECT_GT(MeasurePsnr(source, result), 35.0);
}

// Gradients with a little noise in every channel, as in a photo of foliage or sky: each pixel
// taking the entry that keeps its luma nearer, rather than its nearest, keeps more of the
// structure at a little squared error. The nearest entries gave SSIM 0.9099 and 0.9715 here.
TEST(QuantiseQuality, KeepsTheStructureOfNoisyGradients) {
    struct Case {
        const char* Name;
        int Base[3], Across[3], Down[3];  // levels at the top left, and added over the width
                                          // and over the height
        double LeastSsim, LeastPsnr;
    };
    const Case cases[] = {
        {"RedAcrossGreenDown", {0, 0, 128}, {255, 0, 0}, {0, 255, 0}, 0.915, 35.5},
        {"Foliage", {60, 100, 40}, {80, 0, 30}, {0, 120, 30}, 0.975, 41.0},
    };
    for (const Case& test : cases) {
        constexpr int32_t Width = 96, Height = 64;
        RgbPicture source{Width, Height, {}};
        for (int32_t y = 0; y < Height; y++) {
            for (int32_t x = 0; x < Width; x++) {
                uint32_t noise = Scrambled(uint32_t(y * Width + x));
                for (int channel = 0; channel < 3; channel++) {
                    int32_t level = test.Base[channel] + x * test.Across[channel] / Width +
                                    y * test.Down[channel] / Height +
                                    int32_t(noise >> (channel * 8) & 7) - 4;
                    source.Pixels.push_back(uint8_t(std::clamp(level, 0, 255)));
                }
            }
        }
        IndexedPicture result;
        QuantisePicture(source, {}, result);
        EXPECT_GE(MeasureSsim(source, result), test.LeastSsim) << test.Name;
        EXPECT_GE(MeasurePsnr(source, result), test.LeastPsnr) << test.Name;
    }
}

// Dithering keeps the local mean of a grey ramp in two colours wherever the mean lies between
// them; the plain mapping cannot.
TEST(QuantiseDithering, KeepsTheMeanOfARamp) {
    RgbPicture source = MakePicture(256, 16, [](uint32_t x, uint32_t) { return x * 0x010101u; });
    // Gives the average distance between the shown and the true mean over blocks of the ramp. Only
    // red is read, since the three channels of a grey source are equal.
    auto meanError = [&](Dithering dither) {
        IndexedPicture result;
        QuantisePicture(source, {2, dither}, result);
        EXPECT_EQ(result.ColourCount, 2);
        int32_t dark = WidenDacLevel(result.Palette[0]), light = WidenDacLevel(result.Palette[3]);
        // The order of the two entries is not taken for granted.
        if (dark > light) std::swap(dark, light);
        double total = 0;
        int blocks = 0;
        for (uint32_t first = 0; first < 256; first += 8) {  // 8 columns by 16 rows each
            int32_t mean = int32_t(first) + 4;
            // No mix of two colours has a mean outside them, so blocks beyond either one, or
            // within 8 of it, are left out.
            if (mean < dark + 8 || mean > light - 8) continue;
            int64_t difference = 0;
            for (uint32_t y = 0; y < 16; y++) {
                for (uint32_t x = first; x < first + 8; x++) {
                    size_t i = size_t(y) * 256 + x;
                    // The sum keeps its sign, so pixels shown too dark and too light cancel out
                    // and only the block's mean counts.
                    difference += int64_t(WidenDacLevel(result.Palette[result.Indices[i] * 3])) -
                                  source.Pixels[i * 3];
                }
            }
            total += std::abs(double(difference) / 128);
            blocks++;
        }
        // Makes sure that the average rests on at least 11 of the 32 blocks, and not on none.
        EXPECT_GT(blocks, 10);
        return total / blocks;
    };
    // Undithered, a block away from the midpoint falls wholly to one colour: with 64 and 192, a
    // block around 100 is shown as 64 and is off by 36.
    EXPECT_GT(meanError(Dithering::None), 20.0);
    EXPECT_LT(meanError(Dithering::FloydSteinberg), 3.0);
}

// The largest difference in a channel between pixel i of the source and of the result.
int LargestChannelError(const RgbPicture& source, const IndexedPicture& result, size_t i) {
    int largest = 0;
    for (int c = 0; c < 3; c++) {
        int shown = WidenDacLevel(result.Palette[result.Indices[i] * 3 + c]);
        largest = std::max(largest, std::abs(shown - int(source.Pixels[i * 3 + c])));
    }
    return largest;
}

// A flat sky with noise of one level over a rainbow gradient: the dither never shows a sky
// pixel, or any pixel that the plain mapping shows within 12 levels, more than 40 levels off
// in a channel, where plain Floyd-Steinberg scatters far entries over the sky.
TEST(QuantiseDithering, ShowsNoFarColourOnASmoothArea) {
    RgbPicture source = MakePicture(480, 320, [](uint32_t x, uint32_t y) {
        uint32_t noise = (x * 73856093u ^ y * 19349663u) * 2654435761u;
        if (y < 200) {
            auto level = [&](uint32_t base, int shift) {
                return uint32_t(int(base) + int(noise >> shift) % 3 - 1);
            };
            return level(165, 8) << 16 | level(186, 12) << 8 | level(217, 16);
        }
        // Six ramps between the primaries and secondaries, darker towards the bottom.
        uint32_t phase = x * 6 * 256 / 480, part = phase % 256, shade = 255 - (y - 200);
        uint32_t rise = part * shade / 255, fall = (255 - part) * shade / 255;
        const uint32_t sextants[6][3] = {{shade, rise, 0}, {fall, shade, 0}, {0, shade, rise},
                                         {0, fall, shade}, {rise, 0, shade}, {shade, 0, fall}};
        const uint32_t* rgb = sextants[phase / 256];
        return rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    });
    IndexedPicture plain, dithered;
    QuantisePicture(source, {255, Dithering::None}, plain);
    QuantisePicture(source, {255, Dithering::FloydSteinberg}, dithered);
    size_t far = 0, changed = 0;
    for (size_t i = 0; i < size_t(480) * 320; i++) {
        if (LargestChannelError(source, plain, i) <= 12 &&
            LargestChannelError(source, dithered, i) > 40)
            far++;
        changed += plain.Palette[plain.Indices[i] * 3] != dithered.Palette[dithered.Indices[i] * 3];
    }
    EXPECT_EQ(far, 0u);
    EXPECT_GT(changed, 1000u);  // it does dither
}

TEST(QuantiseRefusal, GivesNothingForAPictureWithoutPixels) {
    IndexedPicture result;
    // Leftover indices, so that an empty result proves they were cleared.
    result.Indices.assign(3, 1);
    QuantisePicture(RgbPicture{}, {}, result);
    EXPECT_EQ(result.ColourCount, 0);
    EXPECT_TRUE(result.Indices.empty());

    RgbPicture short_ = MakePicture(4, 4, [](uint32_t, uint32_t) { return 0u; });
    // Leaves 47 bytes where 4 by 4 pixels need 48, so the size no longer matches the data.
    short_.Pixels.pop_back();
    QuantisePicture(short_, {}, result);
    EXPECT_EQ(result.Width, 0u);
    EXPECT_EQ(result.ColourCount, 0);
    EXPECT_TRUE(result.Indices.empty());
}

struct CompositeCase {
    const char* Name;
    uint8_t Rgba[4];
    uint8_t Background[3];
    uint8_t Expected[3];  // (value * alpha + background * (255 - alpha)) / 255, rounded
};

// HalfOverColour, green: (50 * 128 + 100 * 127) / 255 = 19100 / 255 = 74.9, so 75; cutting off the
// fraction would give 74. Alpha 0 must give exactly the background and alpha 255 exactly the
// pixel.
const CompositeCase CompositeCases[] = {
    {"ClearOverBlack", {200, 50, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"ClearOverWhite", {200, 50, 0, 0}, {255, 255, 255}, {255, 255, 255}},
    {"ClearOverColour", {200, 50, 0, 0}, {10, 100, 250}, {10, 100, 250}},
    {"HalfOverBlack", {200, 50, 255, 128}, {0, 0, 0}, {100, 25, 128}},
    {"HalfOverWhite", {200, 50, 255, 128}, {255, 255, 255}, {227, 152, 255}},
    {"HalfOverColour", {200, 50, 0, 128}, {10, 100, 250}, {105, 75, 125}},
    {"OpaqueOverBlack", {200, 50, 1, 255}, {0, 0, 0}, {200, 50, 1}},
    {"OpaqueOverWhite", {200, 50, 1, 255}, {255, 255, 255}, {200, 50, 1}},
    {"OpaqueOverColour", {200, 50, 1, 255}, {10, 100, 250}, {200, 50, 1}},
};

class Composite : public testing::TestWithParam<CompositeCase> {};

TEST_P(Composite, BlendsEveryPixelOverTheBackground) {
    const CompositeCase& test = GetParam();
    // The pixel under test between two others, so that a wrong stride shows.
    uint8_t rgba[12] = {1, 2, 3, 255, 0, 0, 0, 0, 7, 8, 9, 255};
    std::copy(test.Rgba, test.Rgba + 4, rgba + 4);
    RgbPicture out;
    // Longer than the nine bytes of the result, so old content that was kept or appended to would
    // show.
    out.Pixels.assign(30, 77);
    CompositeOver(rgba, 3, 1, test.Background, out);
    EXPECT_EQ(out.Width, 3u);
    EXPECT_EQ(out.Height, 1u);
    std::vector<uint8_t> expected = {1, 2, 3, test.Expected[0], test.Expected[1], test.Expected[2],
                                     7, 8, 9};
    EXPECT_EQ(out.Pixels, expected);
}

INSTANTIATE_TEST_SUITE_P(Pixels, Composite, testing::ValuesIn(CompositeCases),
                         [](const testing::TestParamInfo<CompositeCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
