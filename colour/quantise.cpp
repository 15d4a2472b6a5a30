// QuantisePicture: Wu's cuts for first colours, then Lloyd's iterations (k-means) against the
// picture's own 8-bit colours: first with the entries on any 8-bit colour, where they move
// freely, then on widened 6-bit levels, each mean taken to the level nearest it, so that the
// error optimised last is the error of the levels the DAC shows. A picture of few enough
// 6-bit colours keeps them all.
#include <algorithm>
#include <cstddef>

#include "colour/quantise_steps.h"

namespace {

constexpr uint16_t FewestColours = 2;
constexpr uint16_t MostColours = 255;
constexpr int MostIterations = 60;
// The iterations stop once one takes less than this share off the error.
constexpr uint64_t SettledShare = 2048;
// Beyond this many entries moved in a step, every colour is searched for afresh.
constexpr size_t MostMovedEntries = 32;

constexpr uint32_t LevelColourCount = 1u << 18;  // 6-bit red, green, blue

// Where the iterations may put an entry.
enum class Grid : uint8_t { AnyLevel, DacLevel };

uint32_t Packed(const uint8_t rgb[3]) {
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

void Unpack(uint32_t colour, uint8_t rgb[3]) {
    rgb[0] = uint8_t(RedOf(colour));
    rgb[1] = uint8_t(GreenOf(colour));
    rgb[2] = uint8_t(BlueOf(colour));
}

uint8_t NearestOnGrid(uint8_t level, Grid grid) {
    return grid == Grid::DacLevel ? WidenDacLevel(NearestLevel(level)) : level;
}

// The colour on the grid nearest colour.
uint32_t OwnPoint(uint32_t colour, Grid grid) {
    uint8_t rgb[3];
    Unpack(colour, rgb);
    for (uint8_t& level : rgb) level = NearestOnGrid(level, grid);
    return Packed(rgb);
}

uint32_t DistanceBetween(uint32_t colour, uint32_t other) {
    int32_t dr = int32_t(RedOf(colour)) - int32_t(RedOf(other));
    int32_t dg = int32_t(GreenOf(colour)) - int32_t(GreenOf(other));
    int32_t db = int32_t(BlueOf(colour)) - int32_t(BlueOf(other));
    return uint32_t(dr * dr + dg * dg + db * db);
}

// When the distinct 6-bit colours are at most colours, the entries are exactly those, widened,
// ascending, as the nearest entry of each colour is then its own levels. False otherwise.
bool TakeLevelColours(const ColourCounts& counts, uint16_t colours, ColourPoints& points) {
    std::vector<uint8_t> present(LevelColourCount, 0);
    uint32_t distinct = 0;
    for (uint32_t colour : counts.Colours) {
        uint32_t levelColour = uint32_t(NearestLevel(uint8_t(RedOf(colour)))) << 12 |
                               uint32_t(NearestLevel(uint8_t(GreenOf(colour)))) << 6 |
                               NearestLevel(uint8_t(BlueOf(colour)));
        uint8_t& seen = present[levelColour];
        distinct += !seen;
        if (distinct > colours) return false;
        seen = 1;
    }
    points.Count = 0;
    for (uint32_t levelColour = 0; levelColour < LevelColourCount; levelColour++) {
        if (!present[levelColour]) continue;
        uint8_t* rgb = points.Rgb[points.Count++];
        rgb[0] = WidenDacLevel(uint8_t(levelColour >> 12));
        rgb[1] = WidenDacLevel(uint8_t(levelColour >> 6 & DacLevelMask));
        rgb[2] = WidenDacLevel(uint8_t(levelColour & DacLevelMask));
    }
    return true;
}

// Entries that drew no colours, and entries the palette does not have yet up to colours, take
// the colours whose own points would take most off the error.
void ReseedEntries(const ColourCounts& counts, const std::vector<uint32_t>& distances,
                   const std::vector<uint32_t>& weights, uint16_t colours, Grid grid,
                   ColourPoints& points) {
    std::vector<uint16_t> idle;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        if (weights[entry] == 0) idle.push_back(entry);
    }
    for (uint16_t entry = points.Count; entry < colours; entry++) idle.push_back(entry);
    if (idle.empty()) return;

    struct Gain {
        uint64_t Amount;
        uint32_t Colour;
    };
    std::vector<Gain> gains;
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint32_t left = DistanceBetween(counts.Colours[i], OwnPoint(counts.Colours[i], grid));
        if (distances[i] > left) {
            gains.push_back({uint64_t(counts.Counts[i]) * (distances[i] - left), uint32_t(i)});
        }
    }
    std::sort(gains.begin(), gains.end(), [](const Gain& a, const Gain& b) {
        return a.Amount != b.Amount ? a.Amount > b.Amount : a.Colour < b.Colour;
    });

    // The points of the entries that keep colours, and of those given one here.
    std::vector<uint32_t> taken;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        if (weights[entry] != 0) taken.push_back(Packed(points.Rgb[entry]));
    }
    size_t next = 0;
    for (const Gain& gain : gains) {
        if (next == idle.size()) break;
        uint32_t own = OwnPoint(counts.Colours[gain.Colour], grid);
        if (std::find(taken.begin(), taken.end(), own) != taken.end()) continue;
        taken.push_back(own);
        Unpack(own, points.Rgb[idle[next++]]);
    }
    // Entries beyond the palette that found no colour stay out of it.
    for (size_t i = 0; i < next; i++) {
        points.Count = std::max<uint16_t>(points.Count, uint16_t(idle[i] + 1));
    }
}

// Lloyd's iterations over the distinct colours, each entry's new place the point of the grid
// nearest the mean of its colours; the error falls at every step.
//
// After the first steps few entries move. A colour whose entry stayed where it was keeps it
// unless a moved entry is now nearer (or as near, with a lower index), so only the moved
// entries are tried for it; the result is the same as a full search.
void RefinePoints(const ColourCounts& counts, uint16_t colours, const uint8_t* cells, Grid grid,
                  ColourPoints& points) {
    size_t distinct = counts.Colours.size();
    std::vector<uint32_t> distances(distinct);
    std::vector<uint8_t> entries(distinct);
    std::vector<uint32_t> weights(256);
    std::vector<uint64_t> sums(256 * 3);
    std::vector<uint8_t> searchedCells(CellCount);
    bool moved[256] = {};
    std::vector<uint8_t> movedEntries;
    bool searchAll = true;
    NearestSearch search;
    uint64_t lastError = UINT64_MAX;
    for (int iteration = 0; iteration < MostIterations; iteration++) {
        if (searchAll) {
            PrepareNearestSearch(points, cells, search);
        } else {
            std::fill(searchedCells.begin(), searchedCells.end(), 0);
            for (size_t i = 0; i < distinct; i++) {
                uint32_t colour = counts.Colours[i];
                if (moved[entries[i]]) {
                    searchedCells[CellOf(RedOf(colour), GreenOf(colour), BlueOf(colour))] = 1;
                }
            }
            PrepareNearestSearch(points, searchedCells.data(), search);
        }
        std::fill(weights.begin(), weights.end(), 0);
        std::fill(sums.begin(), sums.end(), 0);
        uint64_t error = 0;
        for (size_t i = 0; i < distinct; i++) {
            uint32_t colour = counts.Colours[i];
            int32_t red = int32_t(RedOf(colour)), green = int32_t(GreenOf(colour)),
                    blue = int32_t(BlueOf(colour));
            if (searchAll || moved[entries[i]]) {
                entries[i] = FindNearest(search, red, green, blue, distances[i]);
            } else {
                for (uint8_t other : movedEntries) {
                    const uint8_t* point = points.Rgb[other];
                    int32_t dr = red - point[0], dg = green - point[1], db = blue - point[2];
                    uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
                    if (d < distances[i] || (d == distances[i] && other < entries[i])) {
                        distances[i] = d;
                        entries[i] = other;
                    }
                }
            }
            uint32_t weight = counts.Counts[i];
            uint8_t entry = entries[i];
            weights[entry] += weight;
            sums[entry * 3] += uint64_t(weight) * RedOf(colour);
            sums[entry * 3 + 1] += uint64_t(weight) * GreenOf(colour);
            sums[entry * 3 + 2] += uint64_t(weight) * BlueOf(colour);
            error += uint64_t(weight) * distances[i];
        }
        if (error == 0 || (lastError != UINT64_MAX && lastError - error <= error / SettledShare)) {
            break;
        }
        lastError = error;
        ColourPoints before = points;
        for (uint16_t entry = 0; entry < points.Count; entry++) {
            if (weights[entry] == 0) continue;
            for (int channel = 0; channel < 3; channel++) {
                uint64_t sum = sums[entry * 3 + channel];
                points.Rgb[entry][channel] = grid == Grid::DacLevel
                                                 ? WidenDacLevel(BestLevel(sum, weights[entry]))
                                                 : RoundedMean(sum, weights[entry]);
            }
        }
        ReseedEntries(counts, distances, weights, colours, grid, points);
        movedEntries.clear();
        for (uint16_t entry = 0; entry < points.Count; entry++) {
            moved[entry] =
                entry >= before.Count || Packed(points.Rgb[entry]) != Packed(before.Rgb[entry]);
            if (moved[entry]) movedEntries.push_back(uint8_t(entry));
        }
        searchAll = movedEntries.size() > MostMovedEntries;
    }
}

// Each pixel takes the entry of its colour, found once per distinct colour and looked up in
// a table open-addressed by colour.
void MapPixels(const RgbPicture& source, const ColourCounts& counts, const ColourPoints& points,
               const uint8_t* cells, IndexedPicture& out) {
    NearestSearch search;
    PrepareNearestSearch(points, cells, search);
    uint32_t bits = 1;
    while ((size_t(1) << bits) < counts.Colours.size() * 2) bits++;
    size_t mask = (size_t(1) << bits) - 1;
    constexpr uint32_t Empty = UINT32_MAX;  // no colour has bits above the 24th
    std::vector<uint32_t> slotColours(mask + 1, Empty);
    std::vector<uint8_t> slotEntries(mask + 1);
    auto slotOf = [&](uint32_t colour) { return size_t(colour * 0x9E3779B1u >> (32 - bits)); };
    for (uint32_t colour : counts.Colours) {
        size_t slot = slotOf(colour);
        while (slotColours[slot] != Empty) slot = (slot + 1) & mask;
        uint32_t distance;
        slotColours[slot] = colour;
        slotEntries[slot] = FindNearest(search, int32_t(RedOf(colour)), int32_t(GreenOf(colour)),
                                        int32_t(BlueOf(colour)), distance);
    }

    size_t pixels = size_t(source.Width) * source.Height;
    out.Indices.resize(pixels);
    const uint8_t* rgb = source.Pixels.data();
    for (size_t i = 0; i < pixels; i++, rgb += 3) {
        uint32_t colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        size_t slot = slotOf(colour);
        while (slotColours[slot] != colour) slot = (slot + 1) & mask;
        out.Indices[i] = slotEntries[slot];
    }
}

// Each pixel's nearest entry through the error of its neighbours: Floyd and Steinberg's
// weights of 7, 3, 5 and 1 sixteenths of the difference between the level wanted and the
// widened level shown.
void DitherPixels(const RgbPicture& source, const ColourPoints& points, IndexedPicture& out) {
    NearestSearch search;
    PrepareNearestSearch(points, nullptr, search);  // the levels wanted reach every cell
    size_t width = source.Width;
    out.Indices.resize(width * source.Height);
    const uint8_t* rgb = source.Pixels.data();
    uint32_t distance;
    // Errors in sixteenths of a level, for this row and the next, one pixel of margin each side.
    std::vector<int32_t> here((width + 2) * 3, 0), below((width + 2) * 3, 0);
    for (uint32_t y = 0; y < source.Height; y++) {
        std::fill(below.begin(), below.end(), 0);
        for (size_t x = 0; x < width; x++, rgb += 3) {
            int32_t wanted[3];
            for (int channel = 0; channel < 3; channel++) {
                int32_t level = (int32_t(rgb[channel]) * 16 + here[(x + 1) * 3 + channel] + 8) >> 4;
                wanted[channel] = std::clamp(level, 0, 255);
            }
            uint8_t entry = FindNearest(search, wanted[0], wanted[1], wanted[2], distance);
            out.Indices[y * width + x] = entry;
            for (int channel = 0; channel < 3; channel++) {
                int32_t error = wanted[channel] - search.Rgb[entry][channel];
                here[(x + 2) * 3 + channel] += error * 7;
                below[x * 3 + channel] += error * 3;
                below[(x + 1) * 3 + channel] += error * 5;
                below[(x + 2) * 3 + channel] += error;
            }
        }
        std::swap(here, below);
    }
}

// The levels of the entries, all on widened 6-bit levels; the entries no pixel uses are left
// out, the rest keep their order. Entries past the last used stay 0, as QuantisePicture
// clears the palette first.
void KeepUsedEntries(const ColourPoints& points, IndexedPicture& out) {
    bool used[256] = {};
    for (uint8_t index : out.Indices) used[index] = true;
    uint8_t renumbered[256] = {};
    uint16_t count = 0;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        if (!used[entry]) continue;
        renumbered[entry] = uint8_t(count);
        for (int channel = 0; channel < 3; channel++) {
            out.Palette[count * 3 + channel] = points.Rgb[entry][channel] >> 2;
        }
        count++;
    }
    out.ColourCount = count;
    for (uint8_t& index : out.Indices) index = renumbered[index];
}

}  // namespace

void QuantisePicture(const RgbPicture& source, const QuantiseOptions& options,
                     IndexedPicture& out) {
    out.Width = source.Width;
    out.Height = source.Height;
    out.ColourCount = 0;
    for (uint8_t& level : out.Palette) level = 0;
    out.Indices.clear();
    size_t pixels = size_t(source.Width) * source.Height;
    if (pixels == 0 || source.Pixels.size() != pixels * 3) {
        out.Width = out.Height = 0;
        return;
    }
    uint16_t colours = std::clamp(options.Colours, FewestColours, MostColours);

    ColourCounts counts;
    CountColours(source, counts);
    std::vector<uint8_t> cells(CellCount, 0);
    for (uint32_t colour : counts.Colours)
        cells[CellOf(RedOf(colour), GreenOf(colour), BlueOf(colour))] = 1;
    ColourPoints points;
    if (!TakeLevelColours(counts, colours, points)) {
        CutWuBoxes(counts, colours, points);
        RefinePoints(counts, colours, cells.data(), Grid::AnyLevel, points);
        for (uint16_t entry = 0; entry < points.Count; entry++) {
            for (uint8_t& level : points.Rgb[entry]) level = NearestOnGrid(level, Grid::DacLevel);
        }
        RefinePoints(counts, colours, cells.data(), Grid::DacLevel, points);
    }
    if (options.Dither == Dithering::FloydSteinberg) {
        DitherPixels(source, points, out);
    } else {
        MapPixels(source, counts, points, cells.data(), out);
    }
    KeepUsedEntries(points, out);
}
