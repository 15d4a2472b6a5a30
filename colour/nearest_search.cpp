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

    // For each channel and each place of a cell along it, every entry's least and greatest
    // squared distance in that channel: a cell's distances are then sums of three rows.
    constexpr size_t RowCount = 3 * CellsPerSide;
    std::vector<uint32_t> leastRows(RowCount * 256), greatestRows(RowCount * 256);
    for (int channel = 0; channel < 3; channel++) {
        for (uint32_t side = 0; side < CellsPerSide; side++) {
            int32_t from = int32_t(side) * CellSide, to = from + CellSide - 1;
            size_t row = (channel * CellsPerSide + side) * 256;
            for (uint16_t entry = 0; entry < count; entry++) {
                int32_t value = points.Rgb[entry][channel];
                int32_t outside = std::max(from - value, 0) + std::max(value - to, 0);
                int32_t farthest = std::max(value - from, to - value);
                leastRows[row + entry] = uint32_t(outside * outside);
                greatestRows[row + entry] = uint32_t(farthest * farthest);
            }
        }
    }
    uint32_t least[256], keys[256];
    for (uint32_t cell = 0; cell < CellCount; cell++) {
        if (cells && !cells[cell]) continue;
        size_t rows[3] = {cell / (CellsPerSide * CellsPerSide) * 256,
                          (CellsPerSide + cell / CellsPerSide % CellsPerSide) * 256,
                          (2 * CellsPerSide + cell % CellsPerSide) * 256};
        const uint32_t *least0 = &leastRows[rows[0]], *least1 = &leastRows[rows[1]],
                       *least2 = &leastRows[rows[2]];
        const uint32_t *greatest0 = &greatestRows[rows[0]], *greatest1 = &greatestRows[rows[1]],
                       *greatest2 = &greatestRows[rows[2]];
        uint32_t bound = UINT32_MAX;
        for (uint16_t entry = 0; entry < count; entry++) {
            least[entry] = least0[entry] + least1[entry] + least2[entry];
            bound = std::min(bound, greatest0[entry] + greatest1[entry] + greatest2[entry]);
        }
        // Least distance and entry as one key (as FindNearest keeps them), so that the keys
        // sort nearest first, then by index.
        size_t listed = 0;
        for (uint16_t entry = 0; entry < count; entry++) {
            keys[listed] = least[entry] << EntryBits | entry;
            listed += least[entry] <= bound;
        }
        std::sort(keys, keys + listed);
        size_t first = search.Candidates.size();
        for (size_t i = 0; i < listed; i++) {
            uint8_t entry = uint8_t(keys[i]);
            const uint8_t* rgb = points.Rgb[entry];
            search.Candidates.push_back({keys[i] >> EntryBits, entry, {rgb[0], rgb[1], rgb[2]}});
        }
        search.CellFirst[cell] = uint32_t(first);
        search.CellLength[cell] = uint16_t(listed);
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
