// Candidate lists per cell of colour space, so that finding the nearest palette entry tries a
// few entries instead of all of them.
//
// For a cell, every entry has a least and a greatest squared distance to any colour in it.
// The nearest entry of any colour in the cell is no farther than the smallest of the greatest
// distances, so only entries whose least distance is within that bound can be nearest.
#include <algorithm>
#include <cstddef>

#include "colour/quantise_steps.h"

namespace {

constexpr int32_t CellSide = 1 << CellShift;

// The least squared distance from a level to the levels of a cell side beginning at from.
uint32_t LeastToSide(int32_t value, int32_t from) {
    int32_t outside = std::max(from - value, 0) + std::max(value - (from + CellSide - 1), 0);
    return uint32_t(outside * outside);
}

// Blocks of two cells a side. Every entry that can be nearest to a colour of a cell is among
// those that can be nearest to a colour of its block (the cell's bound is no larger than the
// block's, and the cell's least distances no smaller), so a cell's entries are sought among
// its block's only, and the lists come out as if from every entry.
constexpr uint32_t BlockShift = CellShift + 1;
constexpr uint32_t BlocksPerSide = 256 >> BlockShift;
constexpr uint32_t BlockCount = BlocksPerSide * BlocksPerSide * BlocksPerSide;

// The cell of a block's corner, from the block's first cell.
constexpr uint32_t CornerOffset(uint32_t corner) {
    return (corner >> 2) * CellsPerSide * CellsPerSide + (corner >> 1 & 1) * CellsPerSide +
           (corner & 1);
}

// For boxes of one size, for each channel and each place of a box along it, every entry's
// least and greatest squared distance in that channel: a box's distances are then sums of
// three rows.
class Reaches {
   public:
    Reaches(const ColourPoints& points, uint32_t shift)
        : PerSide(256 >> shift), Least(3 * PerSide * 256), Greatest(3 * PerSide * 256) {
        int32_t side = 1 << shift;
        for (int channel = 0; channel < 3; channel++) {
            for (uint32_t place = 0; place < PerSide; place++) {
                int32_t from = int32_t(place) * side, to = from + side - 1;
                size_t row = (channel * PerSide + place) * 256;
                for (uint16_t entry = 0; entry < points.Count; entry++) {
                    int32_t value = points.Rgb[entry][channel];
                    int32_t outside = std::max(from - value, 0) + std::max(value - to, 0);
                    int32_t farthest = std::max(value - from, to - value);
                    Least[row + entry] = uint32_t(outside * outside);
                    Greatest[row + entry] = uint32_t(farthest * farthest);
                }
            }
        }
    }

    // The entries, of the count given in from (or the first count, for nullptr), that can be
    // nearest to a colour of the box at places, ascending, into entries or keys or both: a
    // key is an entry's least distance and the entry as one number (as FindNearest keeps
    // them), so that the keys sort nearest first, then by index. How many there are.
    uint16_t Reachable(const uint32_t places[3], const uint8_t* from, uint16_t count,
                       uint8_t* entries, uint32_t* keys) const {
        const uint32_t* least[3];
        const uint32_t* greatest[3];
        for (int channel = 0; channel < 3; channel++) {
            size_t row = (channel * PerSide + places[channel]) * 256;
            least[channel] = &Least[row];
            greatest[channel] = &Greatest[row];
        }
        uint32_t sums[256];
        uint32_t bound = UINT32_MAX;
        for (uint16_t i = 0; i < count; i++) {
            uint32_t entry = from ? from[i] : i;
            sums[i] = least[0][entry] + least[1][entry] + least[2][entry];
            bound = std::min(bound, greatest[0][entry] + greatest[1][entry] + greatest[2][entry]);
        }
        uint16_t listed = 0;
        for (uint16_t i = 0; i < count; i++) {
            uint8_t entry = uint8_t(from ? from[i] : i);
            if (entries) entries[listed] = entry;
            if (keys) keys[listed] = sums[i] << EntryBits | entry;
            listed += sums[i] <= bound;
        }
        return listed;
    }

   private:
    uint32_t PerSide;
    std::vector<uint32_t> Least, Greatest;
};

}  // namespace

void PrepareNearestSearch(const ColourPoints& points, const uint8_t* cells, NearestSearch& search) {
    uint16_t count = points.Count;
    for (uint16_t entry = 0; entry < count; entry++) {
        for (int channel = 0; channel < 3; channel++) {
            search.Rgb[entry][channel] = points.Rgb[entry][channel];
        }
    }
    search.CellFirst.assign(CellCount, 0);
    search.CellLength.assign(CellCount, 0);
    search.Candidates.clear();

    const Reaches cellReaches(points, CellShift), blockReaches(points, BlockShift);
    uint8_t inBlock[256];
    uint32_t keys[256];
    for (uint32_t block = 0; block < BlockCount; block++) {
        uint32_t places[3] = {block / (BlocksPerSide * BlocksPerSide),
                              block / BlocksPerSide % BlocksPerSide, block % BlocksPerSide};
        uint32_t firstCell =
            CellOf(places[0] << BlockShift, places[1] << BlockShift, places[2] << BlockShift);
        bool wanted = !cells;
        for (uint32_t corner = 0; corner < 8 && !wanted; corner++) {
            wanted = cells[firstCell + CornerOffset(corner)];
        }
        if (!wanted) continue;
        uint16_t inBlockCount = blockReaches.Reachable(places, nullptr, count, inBlock, nullptr);
        for (uint32_t corner = 0; corner < 8; corner++) {
            uint32_t cell = firstCell + CornerOffset(corner);
            if (cells && !cells[cell]) continue;
            uint32_t cellPlaces[3] = {places[0] * 2 + (corner >> 2),
                                      places[1] * 2 + (corner >> 1 & 1),
                                      places[2] * 2 + (corner & 1)};
            uint16_t listed =
                cellReaches.Reachable(cellPlaces, inBlock, inBlockCount, nullptr, keys);
            std::sort(keys, keys + listed);
            size_t first = search.Candidates.size();
            for (size_t i = 0; i < listed; i++) {
                uint8_t entry = uint8_t(keys[i]);
                const uint8_t* rgb = points.Rgb[entry];
                search.Candidates.push_back(
                    {keys[i] >> EntryBits, entry, {rgb[0], rgb[1], rgb[2]}});
            }
            search.CellFirst[cell] = uint32_t(first);
            search.CellLength[cell] = listed;
        }
    }
}

// A colour whose entry stayed can go only to a moved entry no farther than its own, and so no
// farther than the farthest own entry of the cell's colours. A moved entry beyond that from
// the whole cell cannot take any of them.
void PrepareMovedReach(const ColourPoints& points, const std::vector<uint8_t>& moved,
                       const std::vector<uint32_t>& farthest, const uint8_t* cells,
                       NearestSearch& search) {
    search.MovedInReach.assign(CellCount, 0);
    for (uint32_t cell = 0; cell < CellCount; cell++) {
        if (cells && !cells[cell]) continue;
        int32_t low[3] = {int32_t(cell / (CellsPerSide * CellsPerSide)) * CellSide,
                          int32_t(cell / CellsPerSide % CellsPerSide) * CellSide,
                          int32_t(cell % CellsPerSide) * CellSide};
        uint32_t reach = 0;
        for (size_t k = 0; k < moved.size(); k++) {
            const uint8_t* rgb = points.Rgb[moved[k]];
            uint32_t least = LeastToSide(rgb[0], low[0]) + LeastToSide(rgb[1], low[1]) +
                             LeastToSide(rgb[2], low[2]);
            if (least <= farthest[cell]) reach |= 1u << k;
        }
        search.MovedInReach[cell] = reach;
    }
}
