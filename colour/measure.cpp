// How near an indexed picture, its levels widened as the DAC shows them, comes to its source.
//
// SSIM is Wang, Bovik, Sheikh and Simoncelli's, on luma (0.299 red, 0.587 green, 0.114 blue),
// with an 11 by 11 Gaussian window of deviation 1.5, the constants K1 = 0.01 and K2 = 0.03 of
// the range 255, averaged over every window that lies wholly inside the picture. A picture
// narrower or lower than the window is taken as one window of equal weights.
#include <cmath>
#include <cstddef>
#include <limits>

#include "colour/colour.h"
#include "video/dac_level.h"

namespace {

// Scores an indexed picture against its RGB source, as PSNR over the three channels or as SSIM
// over luma. Both measures first check the shapes and give NaN when they do not match. PSNR sums
// integer squares in one walk. SSIM turns both pictures into luma arrays, gathers five weighted
// moments per window and lets SimilarityOf make one figure of them. The Gaussian window is a
// product of a horizontal and a vertical one, so each row is filtered across once and the results
// are then combined down the columns.
constexpr int WindowSide = 11;
constexpr double WindowDeviation = 1.5;
// These come to 6.5025 and 58.5225. Being positive, they keep the divisor in SimilarityOf from
// reaching zero on black or flat windows.
constexpr double StabiliserLuma = (0.01 * 255) * (0.01 * 255);
constexpr double StabiliserContrast = (0.03 * 255) * (0.03 * 255);

// The later loops index without checks and divide by the pixel count, so they rely on this test of
// the vector sizes and on its refusal of empty pictures.
bool SameShape(const RgbPicture& source, const IndexedPicture& result) {
    size_t pixels = size_t(source.Width) * source.Height;
    return source.Width == result.Width && source.Height == result.Height && pixels > 0 &&
           source.Pixels.size() == pixels * 3 && result.Indices.size() == pixels;
}

// The weights add up to 1, so a grey pixel keeps its own level and luma stays within 0 to 255.
double LumaOf(const uint8_t rgb[3]) { return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]; }

// Luma of both pictures, side by side.
void TakeLumas(const RgbPicture& source, const IndexedPicture& result, std::vector<double>& x,
               std::vector<double>& y) {
    size_t pixels = result.Indices.size();
    x.resize(pixels);
    y.resize(pixels);
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t* levels = result.Palette + result.Indices[i] * 3;
        uint8_t shown[3] = {WidenDacLevel(levels[0]), WidenDacLevel(levels[1]),
                            WidenDacLevel(levels[2])};
        x[i] = LumaOf(&source.Pixels[i * 3]);
        y[i] = LumaOf(shown);
    }
}

// The five weighted moments of one window, or of a row of them.
enum Moment { MeanX, MeanY, SquareX, SquareY, Product, MomentCount };

// The moments must be means under weights that total 1, since each variance is taken as the mean
// square less the squared mean. Equal windows give 1. Flat windows of 100 and 110 have no
// variance, which leaves 22006.5025 / 22106.5025, about 0.9955.
double SimilarityOf(const double moments[MomentCount]) {
    double meanX = moments[MeanX], meanY = moments[MeanY];
    double varianceX = moments[SquareX] - meanX * meanX;
    double varianceY = moments[SquareY] - meanY * meanY;
    double covariance = moments[Product] - meanX * meanY;
    return (2 * meanX * meanY + StabiliserLuma) * (2 * covariance + StabiliserContrast) /
           ((meanX * meanX + meanY * meanY + StabiliserLuma) *
            (varianceX + varianceY + StabiliserContrast));
}

double SimilarityOfWhole(const std::vector<double>& x, const std::vector<double>& y) {
    double moments[MomentCount] = {};
    for (size_t i = 0; i < x.size(); i++) {
        moments[MeanX] += x[i];
        moments[MeanY] += y[i];
        moments[SquareX] += x[i] * x[i];
        moments[SquareY] += y[i] * y[i];
        moments[Product] += x[i] * y[i];
    }
    for (double& moment : moments) moment /= double(x.size());
    return SimilarityOf(moments);
}

}  // namespace

double MeasurePsnr(const RgbPicture& source, const IndexedPicture& result) {
    if (!SameShape(source, result)) return std::numeric_limits<double>::quiet_NaN();
    uint64_t squares = 0;
    for (size_t i = 0; i < result.Indices.size(); i++) {
        const uint8_t* levels = result.Palette + result.Indices[i] * 3;
        for (int channel = 0; channel < 3; channel++) {
            int32_t difference =
                int32_t(source.Pixels[i * 3 + channel]) - WidenDacLevel(levels[channel]);
            // A difference lies within 255 either way, so its square is at most 65025 and fits 32
            // bits; the total over a large picture needs 64.
            squares += uint64_t(difference * difference);
        }
    }
    // Identical pictures would otherwise divide by zero below.
    if (squares == 0) return std::numeric_limits<double>::infinity();
    // The mean is over channels, three per pixel. If each is off by 5, it is 25 and the result is
    // about 34.15 dB.
    double meanSquare = double(squares) / double(result.Indices.size() * 3);
    return 10 * std::log10(255.0 * 255.0 / meanSquare);
}

double MeasureSsim(const RgbPicture& source, const IndexedPicture& result) {
    if (!SameShape(source, result)) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x, y;
    TakeLumas(source, result, x, y);
    size_t width = source.Width, height = source.Height;
    // This must come before the window counts are worked out: they are unsigned and would wrap for
    // a smaller picture.
    if (width < WindowSide || height < WindowSide) return SimilarityOfWhole(x, y);

    double weights[WindowSide];
    double total = 0;
    for (int i = 0; i < WindowSide; i++) {
        double offset = i - WindowSide / 2;
        // Offsets run from -5 to 5, giving 1 at the centre and about 0.0039 at the ends before
        // scaling.
        weights[i] = std::exp(-offset * offset / (2 * WindowDeviation * WindowDeviation));
        total += weights[i];
    }
    // Scaled to a total of 1, so that the filtered sums are the weighted means SimilarityOf
    // expects.
    for (double& weight : weights) weight /= total;

    // Each row filtered across, kept for the last WindowSide rows, then filtered down.
    size_t across = width - WindowSide + 1;
    // A ring of 11 row slots, each holding the five moments one after another, with a value per
    // window column in each.
    std::vector<double> rows(WindowSide * MomentCount * across);
    double sum = 0;
    for (size_t row = 0; row < height; row++) {
        // Row 11 reuses the slot of row 0, which no later window needs.
        double* filtered = &rows[row % WindowSide * MomentCount * across];
        const double* rowX = &x[row * width];
        const double* rowY = &y[row * width];
        for (size_t column = 0; column < across; column++) {
            double moments[MomentCount] = {};
            for (int i = 0; i < WindowSide; i++) {
                double a = rowX[column + i], b = rowY[column + i], weight = weights[i];
                moments[MeanX] += weight * a;
                moments[MeanY] += weight * b;
                moments[SquareX] += weight * a * a;
                moments[SquareY] += weight * b * b;
                moments[Product] += weight * a * b;
            }
            for (int moment = 0; moment < MomentCount; moment++) {
                filtered[moment * across + column] = moments[moment];
            }
        }
        // The first ten rows only fill the ring; the first whole window ends at row 10.
        if (row + 1 < WindowSide) continue;
        for (size_t column = 0; column < across; column++) {
            double moments[MomentCount] = {};
            for (int i = 0; i < WindowSide; i++) {
                // Counts from the oldest row kept to the newest: at row 12, i = 0 finds slot 2
                // with row 2, and i = 10 finds slot 1 with row 12.
                const double* filteredRow =
                    &rows[(row + 1 + i) % WindowSide * MomentCount * across];
                for (int moment = 0; moment < MomentCount; moment++) {
                    moments[moment] += weights[i] * filteredRow[moment * across + column];
                }
            }
            sum += SimilarityOf(moments);
        }
    }
    // One window per position: a 20 by 15 picture has 10 * 5 = 50.
    return sum / double(across * (height - WindowSide + 1));
}
