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

// Boxes in levels: level 0 the cells, each level above boxes of twice the side, the top
// boxes taking every entry. Every entry that can be nearest to a colour of a box is among
// those that can be nearest to a colour of any box around it (the inner box's bound is no
// larger, and its least distances no smaller), so each box's entries are sought among those
// of the box around it, and the lists come out as if from every entry.
constexpr int LevelCount = 4;

constexpr uint32_t BoxesPerSide(int level) { return CellsPerSide >> level; }

constexpr uint32_t BoxAt(int level, const uint32_t places[3]) {
    return (places[0] * BoxesPerSide(level) + places[1]) * BoxesPerSide(level) + places[2];
}

// For boxes of one size, for each channel and each place of a box along it, every entry's
// least and greatest squared distance in that channel: a box's distances are then sums of
// three rows.
class Reaches {
   public:
    Reaches() = default;
    Reaches(const ColourPoints& points, uint32_t shift)
        : PerSide(256 >> shift), Least(3 * PerSide * 256), Greatest(3 * PerSide * 256) {
        int32_t side = 1 << shift;
        for (int channel = 0; channel < 3; channel++) {
            // The channel's levels in a row of their own, so that the loop below is worked out
            // for many entries at once.
            int32_t values[256];
            for (uint16_t entry = 0; entry < points.Count; entry++) {
                values[entry] = points.Rgb[entry][channel];
            }
            for (uint32_t place = 0; place < PerSide; place++) {
                int32_t from = int32_t(place) * side, to = from + side - 1;
                size_t row = (channel * PerSide + place) * 256;
                for (uint16_t entry = 0; entry < points.Count; entry++) {
                    int32_t value = values[entry];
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
        // Worked out apart for the entries in order and for a list of them, so that the
        // first is worked out for many entries at once.
        auto reachable = [&](auto entryAt) {
            uint32_t sums[256];
            uint32_t bound = UINT32_MAX;
            for (uint16_t i = 0; i < count; i++) {
                uint32_t entry = entryAt(i);
                sums[i] = least[0][entry] + least[1][entry] + least[2][entry];
                bound =
                    std::min(bound, greatest[0][entry] + greatest[1][entry] + greatest[2][entry]);
            }
            uint16_t listed = 0;
            for (uint16_t i = 0; i < count; i++) {
                uint8_t entry = uint8_t(entryAt(i));
                if (entries) entries[listed] = entry;
                if (keys) keys[listed] = sums[i] << EntryBits | entry;
                listed += sums[i] <= bound;
            }
            return listed;
        };
        uint16_t listed = from ? reachable([from](uint16_t i) { return uint32_t(from[i]); })
                               : reachable([](uint16_t i) { return uint32_t(i); });
        return listed;
    }

   private:
    uint32_t PerSide = 0;
    std::vector<uint32_t> Least, Greatest;
};

// One preparation: the reaches at each level, and which boxes hold a cell to prepare.
class Preparation {
   public:
    Preparation(const ColourPoints& points, const uint8_t* cells, NearestSearch& search)
        : Points(points), Cells(cells), Search(search) {
        for (int level = 0; level < LevelCount; level++) {
            Levels[level] = Reaches(points, CellShift + uint32_t(level));
        }
        for (int level = 1; level < LevelCount; level++) {
            uint32_t side = BoxesPerSide(level);
            Wanted[level].assign(size_t(side) * side * side, !cells);
        }
        if (!cells) return;
        for (uint32_t cell = 0; cell < CellCount; cell++) {
            if (!cells[cell]) continue;
            uint32_t places[3] = {cell / (CellsPerSide * CellsPerSide),
                                  cell / CellsPerSide % CellsPerSide, cell % CellsPerSide};
            for (int level = 1; level < LevelCount; level++) {
                for (uint32_t& place : places) place >>= 1;
                Wanted[level][BoxAt(level, places)] = 1;
            }
        }
    }

    void PrepareAll() {
        constexpr int Top = LevelCount - 1;
        uint32_t side = BoxesPerSide(Top);
        for (uint32_t red = 0; red < side; red++) {
            for (uint32_t green = 0; green < side; green++) {
                for (uint32_t blue = 0; blue < side; blue++) {
                    uint32_t places[3] = {red, green, blue};
                    if (IsWanted(Top, places)) PrepareBox(Top, places, nullptr, Points.Count);
                }
            }
        }
    }

   private:
    bool IsWanted(int level, const uint32_t places[3]) const {
        if (level > 0) return Wanted[level][BoxAt(level, places)];
        return !Cells || Cells[BoxAt(0, places)];
    }

    // The box at places of level, its entries sought among count (those in from, or the
    // first count for nullptr); then the boxes inside it, or for a cell its list.
    void PrepareBox(int level, const uint32_t places[3], const uint8_t* from, uint16_t count) {
        if (level == 0) {
            PrepareCell(places, from, count);
            return;
        }
        uint8_t entries[256];
        uint16_t listed = Levels[level].Reachable(places, from, count, entries, nullptr);
        for (uint32_t corner = 0; corner < 8; corner++) {
            uint32_t inner[3] = {places[0] * 2 + (corner >> 2), places[1] * 2 + (corner >> 1 & 1),
                                 places[2] * 2 + (corner & 1)};
            if (IsWanted(level - 1, inner)) PrepareBox(level - 1, inner, entries, listed);
        }
    }

    void PrepareCell(const uint32_t places[3], const uint8_t* from, uint16_t count) {
        uint32_t keys[256];
        uint16_t listed = Levels[0].Reachable(places, from, count, nullptr, keys);
        // The lists are short: sorted by insertion.
        for (uint16_t i = 1; i < listed; i++) {
            uint32_t key = keys[i];
            uint16_t j = i;
            for (; j > 0 && keys[j - 1] > key; j--) keys[j] = keys[j - 1];
            keys[j] = key;
        }
        size_t first = Search.Candidates.size();
        for (size_t i = 0; i < listed; i++) {
            uint8_t entry = uint8_t(keys[i]);
            const uint8_t* rgb = Points.Rgb[entry];
            Search.Candidates.push_back({keys[i] >> EntryBits, entry, {rgb[0], rgb[1], rgb[2]}});
        }
        uint32_t cell = BoxAt(0, places);
        Search.CellFirst[cell] = uint32_t(first);
        Search.CellLength[cell] = listed;
    }

    const ColourPoints& Points;
    const uint8_t* Cells;
    NearestSearch& Search;
    Reaches Levels[LevelCount];
    std::vector<uint8_t> Wanted[LevelCount];  // from level 1
};

}  // namespace

void PrepareNearestSearch(const ColourPoints& points, const uint8_t* cells, NearestSearch& search) {
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        for (int channel = 0; channel < 3; channel++) {
            search.Rgb[entry][channel] = points.Rgb[entry][channel];
        }
    }
    search.CellFirst.assign(CellCount, 0);
    search.CellLength.assign(CellCount, 0);
    search.Candidates.clear();
    Preparation(points, cells, search).PrepareAll();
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
