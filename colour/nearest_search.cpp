// Candidate lists per cell of colour space, so that finding the nearest palette entry tries a
// few entries instead of all of them.
//
// For a cell, every entry has a least and a greatest squared distance to any colour in it.
// The nearest entry of any colour in the cell is no farther than the smallest of the greatest
// distances, so only entries whose least distance is within that bound can be nearest.
#include <algorithm>

#include "colour/quantise_steps.h"

namespace {

constexpr int32_t CellSide = 1 << CellShift;

struct Reach {
    uint32_t Least;
    uint32_t Greatest;
};

int32_t Magnitude(int32_t value) { return value < 0 ? -value : value; }

Reach ReachOfCell(const int32_t point[3], const int32_t low[3]) {
    Reach reach = {0, 0};
    for (int channel = 0; channel < 3; channel++) {
        int32_t high = low[channel] + CellSide - 1;
        int32_t value = point[channel];
        int32_t least = value < low[channel] ? low[channel] - value
                        : value > high       ? value - high
                                             : 0;
        int32_t greatest = std::max(Magnitude(value - low[channel]), Magnitude(high - value));
        reach.Least += uint32_t(least * least);
        reach.Greatest += uint32_t(greatest * greatest);
    }
    return reach;
}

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

    Reach reaches[256];
    for (uint32_t cell = 0; cell < CellCount; cell++) {
        if (cells && !cells[cell]) continue;
        int32_t low[3] = {int32_t(cell / (CellsPerSide * CellsPerSide)) * CellSide,
                          int32_t(cell / CellsPerSide % CellsPerSide) * CellSide,
                          int32_t(cell % CellsPerSide) * CellSide};
        uint32_t bound = UINT32_MAX;
        for (uint16_t entry = 0; entry < points.Count; entry++) {
            reaches[entry] = ReachOfCell(search.Rgb[entry], low);
            if (reaches[entry].Greatest < bound) bound = reaches[entry].Greatest;
        }
        size_t first = search.Candidates.size();
        for (uint16_t entry = 0; entry < points.Count; entry++) {
            if (reaches[entry].Least <= bound) {
                search.Candidates.push_back({reaches[entry].Least, uint8_t(entry)});
            }
        }
        std::sort(search.Candidates.begin() + first, search.Candidates.end(),
                  [](const Candidate& a, const Candidate& b) {
                      return a.Least != b.Least ? a.Least < b.Least : a.Entry < b.Entry;
                  });
        search.CellFirst[cell] = uint32_t(first);
        search.CellLength[cell] = uint16_t(search.Candidates.size() - first);
    }
}
