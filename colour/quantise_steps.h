// The steps of QuantisePicture, shared by the files that make it.
//   CountColours          the picture's distinct colours, ascending, with their pixel counts
//   NearestLevel          the 6-bit level whose widened value lies nearest an 8-bit level
//   BestLevel             the 6-bit level nearest a mean, given as a sum over a count
//   CutWuBoxes            a first palette: Wu's variance-minimising cuts of a 6-bit histogram
//   PrepareNearestSearch  for each cell of colour space, the palette entries that can be nearest
//   FindNearest           the palette entry nearest an 8-bit colour, ties to the lowest index
#pragma once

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

// At most 256 entries of 6-bit levels, red, green, blue.
struct LevelPalette {
    uint16_t Count = 0;
    uint8_t Levels[256][3] = {};
};

void CountColours(const RgbPicture& picture, ColourCounts& counts);

uint8_t NearestLevel(uint8_t level);
// The level v with count * WidenDacLevel(v) nearest sum; count is above 0.
uint8_t BestLevel(uint64_t sum, uint64_t count);

// At most colours entries, fewer when the histogram has fewer cells to cut.
void CutWuBoxes(const ColourCounts& counts, uint16_t colours, LevelPalette& palette);

// Colour space in cells of 16 levels a side, 4096 of them.
constexpr uint32_t CellShift = 4;
constexpr uint32_t CellsPerSide = 256 >> CellShift;
constexpr uint32_t CellCount = CellsPerSide * CellsPerSide * CellsPerSide;

constexpr uint32_t CellOf(uint32_t red, uint32_t green, uint32_t blue) {
    return (red >> CellShift) * CellsPerSide * CellsPerSide + (green >> CellShift) * CellsPerSide +
           (blue >> CellShift);
}

struct NearestSearch {
    int32_t Widened[256][3] = {};
    std::vector<uint32_t> CellFirst;   // into Entries, per cell
    std::vector<uint16_t> CellLength;  // 0 for a cell not prepared
    std::vector<uint8_t> Entries;      // each cell's candidates, in ascending index order
};

// cells flags the cells to prepare (CellCount of them); nullptr prepares every cell. The
// palette has at least one entry.
void PrepareNearestSearch(const LevelPalette& palette, const uint8_t* cells, NearestSearch& search);

// Only for a colour in a prepared cell. distance is the squared distance to the entry.
inline uint8_t FindNearest(const NearestSearch& search, int32_t red, int32_t green, int32_t blue,
                           uint32_t& distance) {
    uint32_t cell = CellOf(uint32_t(red), uint32_t(green), uint32_t(blue));
    const uint8_t* entry = search.Entries.data() + search.CellFirst[cell];
    const uint8_t* end = entry + search.CellLength[cell];
    uint32_t best = UINT32_MAX;
    uint8_t nearest = 0;
    for (; entry < end; entry++) {
        const int32_t* widened = search.Widened[*entry];
        int32_t dr = red - widened[0], dg = green - widened[1], db = blue - widened[2];
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        if (d < best) {
            best = d;
            nearest = *entry;
        }
    }
    distance = best;
    return nearest;
}
