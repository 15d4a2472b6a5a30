// The steps of QuantisePicture, shared by the files that make it.
//   CountColours          the picture's distinct colours, ascending, with their pixel counts
//   NearestLevel          the 6-bit level whose widened value lies nearest an 8-bit level
//   BestLevel             the 6-bit level nearest a mean, given as a sum over a count
//   RoundedMean           the 8-bit level nearest a mean
//   CutWuBoxes            first colours: Wu's variance-minimising cuts of a 6-bit histogram
//   PrepareNearestSearch  for each cell of colour space, the palette entries that can be nearest
//   PrepareMovedReach     for each cell, the entries moved in a k-means step that can take a colour
//   FindNearest           the palette entry nearest an 8-bit colour, ties to the lowest index
//   StepTimer             tells StepClock, where the stage benchmark sets it, when a step runs
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "colour/colour.h"
#include "video/dac_level.h"

// Colours are packed as 0xRRGGBB.
constexpr uint32_t RedOf(uint32_t colour) { return colour >> 16; }
constexpr uint32_t GreenOf(uint32_t colour) { return colour >> 8 & 0xFF; }
constexpr uint32_t BlueOf(uint32_t colour) { return colour & 0xFF; }

struct ColourCounts {
    std::vector<uint32_t> Colours;  // ascending
    std::vector<uint32_t> Counts;   // pixels of each
};

// A palette in the making: at most 256 entries of 8-bit red, green and blue.
struct ColourPoints {
    uint16_t Count = 0;
    uint8_t Rgb[256][3] = {};
};

void CountColours(const RgbPicture& picture, ColourCounts& counts);

uint8_t NearestLevel(uint8_t level);
// The level v with count * WidenDacLevel(v) nearest sum; count is above 0.
uint8_t BestLevel(uint64_t sum, uint64_t count);
// sum / count rounded to the nearest, halves up; count is above 0 and the mean at most 255.
uint8_t RoundedMean(uint64_t sum, uint64_t count);

// At most colours entries, each the mean of its box, fewer when the histogram has fewer cells
// to cut.
void CutWuBoxes(const ColourCounts& counts, uint16_t colours, ColourPoints& points);

// Colour space in cells of 8 levels a side, 32768 of them.
constexpr uint32_t CellShift = 3;
constexpr uint32_t CellsPerSide = 256 >> CellShift;
constexpr uint32_t CellCount = CellsPerSide * CellsPerSide * CellsPerSide;

constexpr uint32_t CellOf(uint32_t red, uint32_t green, uint32_t blue) {
    return (red >> CellShift) * CellsPerSide * CellsPerSide + (green >> CellShift) * CellsPerSide +
           (blue >> CellShift);
}

// The entry's levels are kept beside it, so that a search reads one list and no table.
struct Candidate {
    uint32_t Least;  // squared distance from the cell to the entry
    uint8_t Entry;
    uint8_t Rgb[3];
};

struct NearestSearch {
    int32_t Rgb[256][3] = {};
    std::vector<uint32_t> CellFirst;    // into Candidates, per cell
    std::vector<uint16_t> CellLength;   // 0 for a cell not prepared
    std::vector<Candidate> Candidates;  // each cell's, nearest first, then by index
    // After a small move, per cell: bit k set where the k-th moved entry may be nearer to a
    // colour of the cell than the colour's own entry.
    std::vector<uint32_t> MovedInReach;
};

// cells flags the cells to prepare (CellCount of them); nullptr prepares every cell. There is
// at least one point.
void PrepareNearestSearch(const ColourPoints& points, const uint8_t* cells, NearestSearch& search);
// MovedInReach for the cells that cells flags (every cell for nullptr), for the at most 32
// entries moved (ascending), where farthest gives per cell the greatest squared distance of
// its colours to their own entries, of those colours whose entry stayed.
constexpr size_t MostMovedInReach = 32;
void PrepareMovedReach(const ColourPoints& points, const std::vector<uint8_t>& moved,
                       const std::vector<uint32_t>& farthest, const uint8_t* cells,
                       NearestSearch& search);

// The squared distance from a colour to a point of three levels.
template <typename Level>
inline uint32_t SquaredDistance(int32_t red, int32_t green, int32_t blue, const Level* point) {
    int32_t dr = red - int32_t(point[0]), dg = green - int32_t(point[1]),
            db = blue - int32_t(point[2]);
    return uint32_t(dr * dr + dg * dg + db * db);
}

// Only for a colour in a prepared cell. distance is the squared distance to the entry.
inline uint8_t FindNearest(const NearestSearch& search, int32_t red, int32_t green, int32_t blue,
                           uint32_t& distance);
// The same, with guess, any entry, tried first: an entry near the colour (its entry of the last
// step, or the entry of a colour next to it) ends the search sooner.
inline uint8_t FindNearest(const NearestSearch& search, int32_t red, int32_t green, int32_t blue,
                           uint8_t guess, uint32_t& distance);

// A squared distance (at most 3 * 255 * 255, below 2^18) and an entry in one number, so that
// the nearer of two, or of two as near the one of lower index, is the smaller: the search
// keeps its best without a branch that the colours would make hard to predict.
constexpr uint32_t EntryBits = 8;
static_assert((3u * 255 * 255) >> (32 - EntryBits) == 0);

// The search from a best so far of entry nearest at squared distance best.
inline uint8_t FindNearestFrom(const NearestSearch& search, int32_t red, int32_t green,
                               int32_t blue, uint8_t nearest, uint32_t best, uint32_t& distance) {
    uint32_t cell = CellOf(uint32_t(red), uint32_t(green), uint32_t(blue));
    const Candidate* candidate = search.Candidates.data() + search.CellFirst[cell];
    const Candidate* end = candidate + search.CellLength[cell];
    // UINT32_MAX, no best yet, is above every distance and entry.
    uint32_t bestKey = best == UINT32_MAX ? UINT32_MAX : best << EntryBits | nearest;
    // No candidate after one farther from the cell than the best so far can be nearer. The
    // nearest entry, and every entry as near, is among the candidates and no farther from the
    // cell than any best so far, so it is reached whatever the best to start from.
    // Trying an entry past that point changes nothing, as its key is larger than the best's;
    // so the candidates are tried four at a time, each four independent of the others.
    auto keyOf = [&](const Candidate& c) {
        return SquaredDistance(red, green, blue, c.Rgb) << EntryBits | c.Entry;
    };
    for (; end - candidate >= 4 && candidate->Least << EntryBits <= bestKey; candidate += 4) {
        uint32_t pair = std::min(keyOf(candidate[0]), keyOf(candidate[1]));
        uint32_t other = std::min(keyOf(candidate[2]), keyOf(candidate[3]));
        bestKey = std::min(bestKey, std::min(pair, other));
    }
    for (; candidate < end && candidate->Least << EntryBits <= bestKey; candidate++) {
        bestKey = std::min(bestKey, keyOf(*candidate));
    }
    distance = bestKey >> EntryBits;
    return uint8_t(bestKey);
}

inline uint8_t FindNearest(const NearestSearch& search, int32_t red, int32_t green, int32_t blue,
                           uint32_t& distance) {
    return FindNearestFrom(search, red, green, blue, 0, UINT32_MAX, distance);
}

inline uint8_t FindNearest(const NearestSearch& search, int32_t red, int32_t green, int32_t blue,
                           uint8_t guess, uint32_t& distance) {
    uint32_t best = SquaredDistance(red, green, blue, search.Rgb[guess]);
    return FindNearestFrom(search, red, green, blue, guess, best, distance);
}

// The steps that the stage benchmark (bench/colour_png stages) times. StepClock is nullptr
// except there; a StepTimer calls it as its step begins and as it ends.
enum class TimedStep : uint8_t { CountColours, PrepareStep, AssignColours, MapPixels };
constexpr int TimedStepCount = 4;
extern void (*StepClock)(TimedStep step, bool ending);

struct StepTimer {
    explicit StepTimer(TimedStep step) : Step(step) {
        if (StepClock) StepClock(Step, false);
    }
    ~StepTimer() {
        if (StepClock) StepClock(Step, true);
    }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;
    TimedStep Step;
};
