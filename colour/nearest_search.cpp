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

// The least squared distance from a level to the levels of a cell side beginning at from.
uint32_t LeastToSide(int32_t value, int32_t from) {
    int32_t outside = std::max(from - value, 0) + std::max(value - (from + CellSide - 1), 0);
    return uint32_t(outside * outside);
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

    // The points channel by channel, so that the reaches below are worked out for many entries
    // at once.
    int32_t channels[3][256];
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        for (int channel = 0; channel < 3; channel++)
            channels[channel][entry] = points.Rgb[entry][channel];
    }
    uint32_t least[256], greatest[256];
    for (uint32_t cell = 0; cell < CellCount; cell++) {
        if (cells && !cells[cell]) continue;
        int32_t low[3] = {int32_t(cell / (CellsPerSide * CellsPerSide)) * CellSide,
                          int32_t(cell / CellsPerSide % CellsPerSide) * CellSide,
                          int32_t(cell % CellsPerSide) * CellSide};
        std::fill(least, least + points.Count, 0);
        std::fill(greatest, greatest + points.Count, 0);
        for (int channel = 0; channel < 3; channel++) {
            int32_t from = low[channel], to = low[channel] + CellSide - 1;
            const int32_t* values = channels[channel];
            for (uint16_t entry = 0; entry < points.Count; entry++) {
                int32_t value = values[entry];
                int32_t outside = std::max(from - value, 0) + std::max(value - to, 0);
                int32_t farthest = std::max(value - from, to - value);
                least[entry] += uint32_t(outside * outside);
                greatest[entry] += uint32_t(farthest * farthest);
            }
        }
        uint32_t bound = UINT32_MAX;
        for (uint16_t entry = 0; entry < points.Count; entry++)
            bound = std::min(bound, greatest[entry]);
        size_t first = search.Candidates.size();
        for (uint16_t entry = 0; entry < points.Count; entry++) {
            if (least[entry] > bound) continue;
            const uint8_t* rgb = points.Rgb[entry];
            search.Candidates.push_back({least[entry], uint8_t(entry), {rgb[0], rgb[1], rgb[2]}});
        }
        std::sort(search.Candidates.begin() + first, search.Candidates.end(),
                  [](const Candidate& a, const Candidate& b) {
                      return a.Least != b.Least ? a.Least < b.Least : a.Entry < b.Entry;
                  });
        search.CellFirst[cell] = uint32_t(first);
        search.CellLength[cell] = uint16_t(search.Candidates.size() - first);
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
