// A first palette by Xiaolin Wu's method: the colours are binned by their 6-bit levels, and
// boxes of bins are cut in two, again and again, each time the box of largest variance at the
// plane that leaves the least variance in its two halves. Cumulative moments of the histogram
// give the sums over any box from eight look-ups.
//
// The variance weighs green above red and red above blue, as luma does, though more gently:
// boxes are then cut more finely along the lightness that the eye and SSIM see most, which
// left photos with more of their structure after the iterations and the luma-leaning mapping
// that follow, at no loss of squared error.
#include <cstddef>

#include "colour/quantise_steps.h"

namespace {

// What each channel's squared difference counts in the variance.
constexpr int64_t ChannelWeights[3] = {3, 4, 2};

constexpr int Side = 65;  // a plane of zeros, then the 64 levels of a channel
constexpr size_t BinCount = size_t(Side) * Side * Side;

struct Moments {
    int64_t Weight = 0;
    int64_t Red = 0, Green = 0, Blue = 0;
    int64_t Squares = 0;  // of all three levels, weighed; at most 9 * 255² per pixel

    Moments& operator+=(const Moments& other) {
        Weight += other.Weight;
        Red += other.Red;
        Green += other.Green;
        Blue += other.Blue;
        Squares += other.Squares;
        return *this;
    }
    Moments& operator-=(const Moments& other) {
        Weight -= other.Weight;
        Red -= other.Red;
        Green -= other.Green;
        Blue -= other.Blue;
        Squares -= other.Squares;
        return *this;
    }
};

// A box of bins: Low exclusive, High inclusive, per channel.
struct Box {
    int Low[3];
    int High[3];
};

size_t BinAt(int red, int green, int blue) { return (size_t(red) * Side + green) * Side + blue; }

// The sums over a box, from the cumulative moments at its eight corners.
Moments SumOver(const std::vector<Moments>& cumulative, const Box& box) {
    Moments sum;
    for (int corner = 0; corner < 8; corner++) {
        int red = corner & 4 ? box.High[0] : box.Low[0];
        int green = corner & 2 ? box.High[1] : box.Low[1];
        int blue = corner & 1 ? box.High[2] : box.Low[2];
        const Moments& at = cumulative[BinAt(red, green, blue)];
        int lows = !(corner & 4) + !(corner & 2) + !(corner & 1);
        if (lows % 2) {
            sum -= at;
        } else {
            sum += at;
        }
    }
    return sum;
}

// The squared sums over the weight, weighed: what a part's mean takes off its sum of squares.
double SpreadOf(const Moments& part) {
    double red = double(part.Red), green = double(part.Green), blue = double(part.Blue);
    return (double(ChannelWeights[0]) * red * red + double(ChannelWeights[1]) * green * green +
            double(ChannelWeights[2]) * blue * blue) /
           double(part.Weight);
}

double VarianceOf(const Moments& part) {
    if (part.Weight == 0) return 0;
    return double(part.Squares) - SpreadOf(part);
}

bool IsOneBin(const Box& box) {
    return box.High[0] - box.Low[0] == 1 && box.High[1] - box.Low[1] == 1 &&
           box.High[2] - box.Low[2] == 1;
}

// Cuts box into itself and second at the best plane; false when no plane leaves two parts
// that hold pixels.
bool CutBox(const std::vector<Moments>& cumulative, Box& box, Box& second) {
    Moments whole = SumOver(cumulative, box);
    double bestScore = -1;
    int bestChannel = -1, bestPlane = 0;
    for (int channel = 0; channel < 3; channel++) {
        for (int plane = box.Low[channel] + 1; plane < box.High[channel]; plane++) {
            Box lower = box;
            lower.High[channel] = plane;
            Moments part = SumOver(cumulative, lower);
            Moments rest = whole;
            rest -= part;
            if (part.Weight == 0 || rest.Weight == 0) continue;
            // The larger this, the smaller the variance left in the two parts.
            double score = SpreadOf(part) + SpreadOf(rest);
            if (score > bestScore) {
                bestScore = score;
                bestChannel = channel;
                bestPlane = plane;
            }
        }
    }
    if (bestChannel < 0) return false;
    second = box;
    box.High[bestChannel] = bestPlane;
    second.Low[bestChannel] = bestPlane;
    return true;
}

// The histogram of the colours by their 6-bit levels, each bin then summed with every bin
// below it in all three channels.
std::vector<Moments> CumulativeMoments(const ColourCounts& counts) {
    std::vector<Moments> cumulative(BinCount);
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint32_t colour = counts.Colours[i];
        int64_t weight = counts.Counts[i];
        int64_t red = RedOf(colour), green = GreenOf(colour), blue = BlueOf(colour);
        Moments& bin =
            cumulative[BinAt(int(red >> 2) + 1, int(green >> 2) + 1, int(blue >> 2) + 1)];
        bin.Weight += weight;
        bin.Red += weight * red;
        bin.Green += weight * green;
        bin.Blue += weight * blue;
        bin.Squares += weight * (ChannelWeights[0] * red * red + ChannelWeights[1] * green * green +
                                 ChannelWeights[2] * blue * blue);
    }
    // Channel by channel, each bin past the zero plane takes the bin before it, already summed.
    constexpr size_t Strides[3] = {size_t(Side) * Side, Side, 1};
    for (size_t stride : Strides) {
        for (size_t bin = 0; bin < BinCount; bin++) {
            if (bin / stride % Side != 0) cumulative[bin] += cumulative[bin - stride];
        }
    }
    return cumulative;
}

// At most colours boxes, the box of largest variance cut each time; how many were made.
uint16_t CutBoxes(const std::vector<Moments>& cumulative, uint16_t colours, Box boxes[256]) {
    double variances[256];
    uint16_t count = 1;
    boxes[0] = Box{{0, 0, 0}, {Side - 1, Side - 1, Side - 1}};
    variances[0] = VarianceOf(SumOver(cumulative, boxes[0]));
    while (count < colours) {
        uint16_t widest = 0;
        for (uint16_t i = 1; i < count; i++) {
            if (variances[i] > variances[widest]) widest = i;
        }
        if (variances[widest] <= 0) break;
        if (!CutBox(cumulative, boxes[widest], boxes[count])) {
            variances[widest] = 0;
            continue;
        }
        for (uint16_t i : {widest, count}) {
            bool cuttable = !IsOneBin(boxes[i]);
            variances[i] = cuttable ? VarianceOf(SumOver(cumulative, boxes[i])) : 0;
        }
        count++;
    }
    return count;
}

}  // namespace

void CutWuBoxes(const ColourCounts& counts, uint16_t colours, ColourPoints& points) {
    std::vector<Moments> cumulative = CumulativeMoments(counts);
    Box boxes[256];
    uint16_t count = CutBoxes(cumulative, colours, boxes);
    points.Count = 0;
    for (uint16_t i = 0; i < count; i++) {
        Moments sum = SumOver(cumulative, boxes[i]);
        if (sum.Weight == 0) continue;
        uint8_t* rgb = points.Rgb[points.Count++];
        rgb[0] = RoundedMean(uint64_t(sum.Red), uint64_t(sum.Weight));
        rgb[1] = RoundedMean(uint64_t(sum.Green), uint64_t(sum.Weight));
        rgb[2] = RoundedMean(uint64_t(sum.Blue), uint64_t(sum.Weight));
    }
}
