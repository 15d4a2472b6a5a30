// The sizes a picture may claim, the size it takes in the fit box, and the blocks by which a
// decoder shrinks it towards that size as it decodes it.
#include <algorithm>

#include "vork/import.h"
#include "vork/import_decoders.h"

// Never enlarges: a picture already inside the box keeps its size. ReducedScale and
// CheckClaimedSize both take their target from here, so the block size chosen and the canvas
// checked rest on the same fitted size.
void FittedSize(const DecodeRequest& request, uint32_t width, uint32_t height, uint32_t& fitWidth,
                uint32_t& fitHeight) {
    fitWidth = width;
    fitHeight = height;
    const uint64_t boxWidth = request.FitWidth, boxHeight = request.FitHeight;
    // A zero box side means no fitting. Zero picture sides leave here too, before they could
    // become divisors below.
    if (boxWidth == 0 || boxHeight == 0 || width == 0 || height == 0) return;
    if (width <= boxWidth && height <= boxHeight) return;
    // The side that meets its bound first decides; the other keeps the aspect ratio, rounded.
    uint64_t newWidth = boxWidth, newHeight = boxHeight;
    // Cross-multiplying compares the aspect ratios without division. For 4000x3000 in 1280x1024,
    // 4096000 > 3840000, so the width decides and the height becomes (3000 * 1280 * 2 + 4000) /
    // 8000 = 960.
    if (uint64_t(width) * boxHeight > uint64_t(height) * boxWidth) {
        newHeight = (uint64_t(height) * boxWidth * 2 + width) / (2 * uint64_t(width));
    } else {
        newWidth = (uint64_t(width) * boxHeight * 2 + height) / (2 * uint64_t(height));
    }
    // A very thin picture can round to nothing: 10000x1 in 100x100 gives a height of 0, raised
    // here to 1.
    fitWidth = uint32_t(newWidth == 0 ? 1 : newWidth);
    fitHeight = uint32_t(newHeight == 0 ? 1 : newHeight);
}

// Doubles the scale while the reduced sides still cover the fitted size, so that the final scaling
// has only to shrink. 4000x3000 fitted to 1280x960 gives 2, since 4 would leave a width of 1000.
// Without a box the result is 1.
uint32_t ReducedScale(const DecodeRequest& request, uint32_t width, uint32_t height,
                      uint32_t most) {
    uint32_t fitWidth = 0, fitHeight = 0;
    FittedSize(request, width, height, fitWidth, fitHeight);
    uint32_t scale = 1;
    while (scale < most && width / (scale * 2) >= fitWidth && height / (scale * 2) >= fitHeight)
        scale *= 2;
    return scale;
}

ImportFailure CheckClaimedSize(const DecodeRequest& request, uint64_t width, uint64_t height,
                               uint32_t reduction, bool reducible) {
    if (width == 0 || height == 0) return DamagedPicture;
    // The pixels left after reduction, with partial blocks at the edges counted whole: 4001x3000
    // by 2 is 2001 * 1500. The side limit below still applies to the unreduced sides.
    const uint64_t held =
        (width + reduction - 1) / reduction * ((height + reduction - 1) / reduction);
    if (width > MostSide || height > MostSide || held > MostPixels) {
        const std::string claim = "the picture claims " + std::to_string(width) + "x" +
                                  std::to_string(height) + " pixels; vork takes at most " +
                                  std::to_string(MostSide) + " a side and " +
                                  std::to_string(MostPixels) + " in all";
        // A fit box helps only a picture that is shrunk as it is decoded, within the sides.
        const bool fits = width <= MostSide && height <= MostSide;
        return reducible && fits && request.FitWidth == 0
                   ? claim + "; use --fit, for example --fit 1280x1024"
                   : claim;
    }
    if (request.CheckCanvas == nullptr) return "";
    uint32_t fitWidth = 0, fitHeight = 0;
    FittedSize(request, uint32_t(width), uint32_t(height), fitWidth, fitHeight);
    return request.CheckCanvas(fitWidth, fitHeight);
}

// With everyRow, sums are kept for the whole picture and rows may come in any order. Otherwise one
// row of blocks is reused, so MakeBlockRow must be called before the first source row of the next
// block row is added.
void StartBlocks(Blocks& blocks, uint32_t width, uint32_t height, uint32_t bands, bool alpha,
                 uint32_t reduction, bool everyRow) {
    blocks.Reduction = reduction;
    blocks.SourceWidth = width;
    blocks.SourceHeight = height;
    blocks.Bands = bands;
    blocks.Alpha = alpha;
    blocks.Width = (width + reduction - 1) / reduction;
    blocks.Height = (height + reduction - 1) / reduction;
    blocks.Rows = everyRow ? blocks.Height : 1;
    const size_t count = size_t(blocks.Width) * blocks.Rows;
    blocks.Sums.assign(count * bands, 0);
    blocks.Weights.assign(alpha ? count : 0, 0);
}

// The pixels in row are packed; pixel i belongs at column first + i * step of source row y. With
// first 4, step 8 and reduction 4, they go to blocks 1, 3, 5 and so on.
void AddPixels(Blocks& blocks, const uint8_t* row, uint32_t y, uint32_t first, uint32_t step,
               uint32_t count) {
    const uint32_t bands = blocks.Bands, reduction = blocks.Reduction;
    const bool alpha = blocks.Alpha;
    const uint32_t colours = alpha ? bands - 1 : bands;
    // The sums of the largest block stay within 32 bits: its pixels x 255 x 255 at most.
    static_assert(uint64_t(MostBlockSide) * MostBlockSide * 255 * 255 < (uint64_t(1) << 32),
                  "sums fit");
    const size_t blockRow = blocks.Rows == 1 ? 0 : size_t(y / reduction) * blocks.Width;
    uint32_t* sums = blocks.Sums.data() + blockRow * bands;
    uint32_t* weights = blocks.Weights.data() + (alpha ? blockRow : 0);
    for (uint32_t i = 0, x = first; i < count; ++i, x += step, row += bands) {
        // Colours are weighted by alpha so that hidden ones do not tint the block: 200 at alpha
        // 255 beside 0 at alpha 0 averages to 200, not 100.
        const uint32_t block = x / reduction, weight = alpha ? row[colours] : 1;
        for (uint32_t c = 0; c < colours; ++c) sums[block * bands + c] += row[c] * weight;
        if (alpha) {
            sums[block * bands + colours] += row[colours];
            weights[block] += weight;
        }
    }
}

// Call this once all pixels of the block row are in; out receives Width * Bands bytes.
void MakeBlockRow(Blocks& blocks, uint32_t blockRow, uint8_t* out) {
    const uint32_t bands = blocks.Bands, reduction = blocks.Reduction;
    const bool alpha = blocks.Alpha;
    const uint32_t colours = alpha ? bands - 1 : bands;
    const size_t first = blocks.Rows == 1 ? 0 : size_t(blockRow) * blocks.Width;
    uint32_t* sums = blocks.Sums.data() + first * bands;
    uint32_t* weights = blocks.Weights.data() + (alpha ? first : 0);
    // Blocks at the bottom and right edges may be smaller, and are averaged over the pixels they
    // really have: a width of 10 by 4 gives blocks of 4, 4 and 2.
    const uint32_t blockHeight = std::min(reduction, blocks.SourceHeight - blockRow * reduction);
    for (uint32_t x = 0; x < blocks.Width; ++x) {
        const uint32_t blockWidth = std::min(reduction, blocks.SourceWidth - x * reduction);
        const uint32_t count = blockWidth * blockHeight, weight = alpha ? weights[x] : count;
        // A wholly transparent block has no colour of its own; it shows the background.
        for (uint32_t c = 0; c < colours; ++c) {
            const uint32_t sum = sums[x * bands + c];
            out[x * bands + c] = uint8_t(weight == 0 ? 0 : (sum + weight / 2) / weight);
        }
        // Alpha is averaged over the pixel count, not the weights: 255 and 0 give (255 + 1) / 2 =
        // 128.
        if (alpha)
            out[x * bands + colours] = uint8_t((sums[x * bands + colours] + count / 2) / count);
    }
    // The single row is cleared for the next block row, whose sums would otherwise include this
    // one's.
    if (blocks.Rows != 1) return;
    std::fill(blocks.Sums.begin(), blocks.Sums.end(), 0);
    std::fill(blocks.Weights.begin(), blocks.Weights.end(), 0);
}
