// PSNR and SSIM of indexed pictures against their source, on cases worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "colour/colour.h"

namespace {

RgbPicture Grey(uint32_t width, uint32_t height, std::vector<uint8_t> levels) {
    RgbPicture picture;
    picture.Width = width;
    picture.Height = height;
    for (uint8_t level : levels) picture.Pixels.insert(picture.Pixels.end(), {level, level, level});
    return picture;
}

// Entry 0 black, 1 white, 2 grey level 2 (shown as 8), 3 grey level 26 (shown as 105).
IndexedPicture Indexed(uint32_t width, uint32_t height, std::vector<uint8_t> indices) {
    IndexedPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.ColourCount = 4;
    const uint8_t levels[4] = {0, 63, 2, 26};
    for (int entry = 0; entry < 4; entry++) {
        for (int channel = 0; channel < 3; channel++)
            picture.Palette[entry * 3 + channel] = levels[entry];
    }
    picture.Indices = indices;
    return picture;
}

TEST(MeasurePsnr, GivesTheFigureOfHandMadeCases) {
    // One pixel of two wrong by 255 in every channel: mean square 255² / 2, so 10 log10 2.
    EXPECT_NEAR(MeasurePsnr(Grey(2, 1, {0, 255}), Indexed(2, 1, {0, 0})), 3.0103, 1e-4);
    // Every level 10 shown as 8: mean square 4, so 10 log10(65025 / 4).
    EXPECT_NEAR(
        MeasurePsnr(Grey(3, 2, {10, 10, 10, 10, 10, 10}), Indexed(3, 2, {2, 2, 2, 2, 2, 2})),
        42.1102, 1e-4);
    EXPECT_EQ(MeasurePsnr(Grey(2, 1, {255, 8}), Indexed(2, 1, {1, 2})), INFINITY);
}

TEST(MeasureSsim, GivesTheFigureOfHandMadeCases) {
    const double c1 = 2.55 * 2.55, c2 = 7.65 * 7.65;
    // Smaller than the window, so one window: means 127.5, variances 127.5², covariance -127.5².
    double swapped = (c2 - 2 * 127.5 * 127.5) / (c2 + 2 * 127.5 * 127.5);
    EXPECT_NEAR(MeasureSsim(Grey(2, 1, {0, 255}), Indexed(2, 1, {1, 0})), swapped, 1e-6);
    EXPECT_NEAR(MeasureSsim(Grey(2, 1, {0, 255}), Indexed(2, 1, {0, 1})), 1.0, 1e-9);
    // Flat 100 shown as flat 105: every window gives the luma term alone.
    double flat = (2 * 100.0 * 105 + c1) / (100.0 * 100 + 105 * 105 + c1);
    EXPECT_NEAR(MeasureSsim(Grey(16, 12, std::vector<uint8_t>(192, 100)),
                            Indexed(16, 12, std::vector<uint8_t>(192, 3))),
                flat, 1e-6);
    // Half black, half white shown exactly, then with its halves swapped.
    std::vector<uint8_t> levels, exact, swappedHalves;
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 20; x++) {
            levels.push_back(x < 10 ? 0 : 255);
            exact.push_back(x < 10 ? 0 : 1);
            swappedHalves.push_back(x < 10 ? 1 : 0);
        }
    }
    EXPECT_NEAR(MeasureSsim(Grey(20, 20, levels), Indexed(20, 20, exact)), 1.0, 1e-9);
    EXPECT_LT(MeasureSsim(Grey(20, 20, levels), Indexed(20, 20, swappedHalves)), 0.01);
}

TEST(Measure, GivesNotANumberForPicturesOfTwoSizes) {
    EXPECT_TRUE(std::isnan(MeasurePsnr(Grey(2, 1, {0, 255}), Indexed(1, 2, {0, 0}))));
    EXPECT_TRUE(std::isnan(MeasureSsim(Grey(2, 1, {0, 255}), Indexed(2, 1, {0}))));
}

}  // namespace
