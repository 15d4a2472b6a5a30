// QuantisePicture: Wu's cuts for a first palette, then Lloyd's iterations (k-means) against
// the picture's own 8-bit colours, each mean taken to the 6-bit level nearest it, so that the
// error optimised is the error of the levels the DAC shows. A picture of few enough 6-bit
// colours keeps them all.
#include <algorithm>
#include <cstddef>

#include "colour/quantise_steps.h"

namespace {

constexpr uint16_t FewestColours = 2;
constexpr uint16_t MostColours = 255;
constexpr int MostIterations = 40;
// The iterations stop once one takes less than this share off the error.
constexpr uint64_t SettledShare = 8192;

constexpr uint32_t LevelColourCount = 1u << 18;  // 6-bit red, green, blue

uint32_t LevelColourOf(uint32_t colour) {
    return uint32_t(NearestLevel(uint8_t(RedOf(colour)))) << 12 |
           uint32_t(NearestLevel(uint8_t(GreenOf(colour)))) << 6 |
           NearestLevel(uint8_t(BlueOf(colour)));
}

uint32_t DistanceTo(uint32_t colour, const uint8_t levels[3]) {
    int32_t dr = int32_t(RedOf(colour)) - WidenDacLevel(levels[0]);
    int32_t dg = int32_t(GreenOf(colour)) - WidenDacLevel(levels[1]);
    int32_t db = int32_t(BlueOf(colour)) - WidenDacLevel(levels[2]);
    return uint32_t(dr * dr + dg * dg + db * db);
}

void SetLevelColour(uint32_t levelColour, uint8_t levels[3]) {
    levels[0] = uint8_t(levelColour >> 12);
    levels[1] = uint8_t(levelColour >> 6 & DacLevelMask);
    levels[2] = uint8_t(levelColour & DacLevelMask);
}

// When the distinct 6-bit colours are at most colours, the palette is exactly those, ascending,
// as the nearest entry of each colour is then its own levels. False otherwise.
bool TakeLevelColours(const ColourCounts& counts, uint16_t colours, LevelPalette& palette) {
    std::vector<uint8_t> present(LevelColourCount, 0);
    uint32_t distinct = 0;
    for (uint32_t colour : counts.Colours) {
        uint8_t& seen = present[LevelColourOf(colour)];
        distinct += !seen;
        if (distinct > colours) return false;
        seen = 1;
    }
    palette.Count = 0;
    for (uint32_t levelColour = 0; levelColour < LevelColourCount; levelColour++) {
        if (present[levelColour]) SetLevelColour(levelColour, palette.Levels[palette.Count++]);
    }
    return true;
}

uint32_t LevelColourOfEntry(const uint8_t levels[3]) {
    return uint32_t(levels[0]) << 12 | uint32_t(levels[1]) << 6 | levels[2];
}

// Entries that drew no colours, and entries the palette does not have yet up to colours, take
// the colours whose own 6-bit levels would take most off the error.
void ReseedEntries(const ColourCounts& counts, const std::vector<uint32_t>& distances,
                   const std::vector<uint32_t>& weights, uint16_t colours, LevelPalette& palette) {
    std::vector<uint16_t> idle;
    for (uint16_t entry = 0; entry < palette.Count; entry++) {
        if (weights[entry] == 0) idle.push_back(entry);
    }
    for (uint16_t entry = palette.Count; entry < colours; entry++) idle.push_back(entry);
    if (idle.empty()) return;

    struct Gain {
        uint64_t Amount;
        uint32_t Colour;
    };
    std::vector<Gain> gains;
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint8_t own[3];
        SetLevelColour(LevelColourOf(counts.Colours[i]), own);
        uint32_t left = DistanceTo(counts.Colours[i], own);
        if (distances[i] > left) {
            gains.push_back({uint64_t(counts.Counts[i]) * (distances[i] - left), uint32_t(i)});
        }
    }
    std::sort(gains.begin(), gains.end(), [](const Gain& a, const Gain& b) {
        return a.Amount != b.Amount ? a.Amount > b.Amount : a.Colour < b.Colour;
    });

    // The levels of the entries that keep colours, and of those given one here.
    std::vector<uint32_t> taken;
    for (uint16_t entry = 0; entry < palette.Count; entry++) {
        if (weights[entry] != 0) taken.push_back(LevelColourOfEntry(palette.Levels[entry]));
    }
    size_t next = 0;
    for (const Gain& gain : gains) {
        if (next == idle.size()) break;
        uint32_t own = LevelColourOf(counts.Colours[gain.Colour]);
        if (std::find(taken.begin(), taken.end(), own) != taken.end()) continue;
        taken.push_back(own);
        SetLevelColour(own, palette.Levels[idle[next++]]);
    }
    // Entries beyond the palette that found no colour stay out of it.
    uint16_t grown = palette.Count;
    for (size_t i = 0; i < next; i++) grown = std::max<uint16_t>(grown, uint16_t(idle[i] + 1));
    palette.Count = grown;
}

// Lloyd's iterations over the distinct colours; the palette's error falls at every step.
void RefinePalette(const ColourCounts& counts, uint16_t colours, const uint8_t* cells,
                   LevelPalette& palette) {
    size_t distinct = counts.Colours.size();
    std::vector<uint32_t> distances(distinct);
    std::vector<uint32_t> weights(256);
    std::vector<uint64_t> sums(256 * 3);
    NearestSearch search;
    uint64_t lastError = UINT64_MAX;
    for (int iteration = 0; iteration < MostIterations; iteration++) {
        PrepareNearestSearch(palette, cells, search);
        std::fill(weights.begin(), weights.end(), 0);
        std::fill(sums.begin(), sums.end(), 0);
        uint64_t error = 0;
        for (size_t i = 0; i < distinct; i++) {
            uint32_t colour = counts.Colours[i];
            uint32_t weight = counts.Counts[i];
            uint8_t entry = FindNearest(search, int32_t(RedOf(colour)), int32_t(GreenOf(colour)),
                                        int32_t(BlueOf(colour)), distances[i]);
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
        for (uint16_t entry = 0; entry < palette.Count; entry++) {
            if (weights[entry] == 0) continue;
            for (int channel = 0; channel < 3; channel++) {
                palette.Levels[entry][channel] =
                    BestLevel(sums[entry * 3 + channel], weights[entry]);
            }
        }
        ReseedEntries(counts, distances, weights, colours, palette);
    }
}

// Each pixel's nearest entry, through the error of its neighbours when dithering: Floyd and
// Steinberg's weights of 7, 3, 5 and 1 sixteenths of the difference between the level wanted
// and the widened level shown.
void MapPixels(const RgbPicture& source, const LevelPalette& palette, Dithering dither,
               const uint8_t* cells, IndexedPicture& out) {
    NearestSearch search;
    PrepareNearestSearch(palette, dither == Dithering::None ? cells : nullptr, search);
    size_t pixels = size_t(source.Width) * source.Height;
    out.Indices.resize(pixels);
    const uint8_t* rgb = source.Pixels.data();
    uint32_t distance = 0;
    if (dither == Dithering::None) {
        uint32_t lastColour = UINT32_MAX;
        uint8_t lastEntry = 0;
        for (size_t i = 0; i < pixels; i++, rgb += 3) {
            uint32_t colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
            if (colour != lastColour) {
                lastEntry = FindNearest(search, rgb[0], rgb[1], rgb[2], distance);
                lastColour = colour;
            }
            out.Indices[i] = lastEntry;
        }
        return;
    }

    // Errors in sixteenths of a level, for this row and the next, one pixel of margin each side.
    size_t width = source.Width;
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
                int32_t error = wanted[channel] - search.Widened[entry][channel];
                here[(x + 2) * 3 + channel] += error * 7;
                below[x * 3 + channel] += error * 3;
                below[(x + 1) * 3 + channel] += error * 5;
                below[(x + 2) * 3 + channel] += error;
            }
        }
        std::swap(here, below);
    }
}

// Drops the entries no pixel uses, keeping the order of the rest.
void KeepUsedEntries(const LevelPalette& palette, IndexedPicture& out) {
    bool used[256] = {};
    for (uint8_t index : out.Indices) used[index] = true;
    uint8_t renumbered[256] = {};
    uint16_t count = 0;
    for (uint16_t entry = 0; entry < palette.Count; entry++) {
        if (!used[entry]) continue;
        renumbered[entry] = uint8_t(count);
        for (int channel = 0; channel < 3; channel++) {
            out.Palette[count * 3 + channel] = palette.Levels[entry][channel];
        }
        count++;
    }
    for (uint16_t entry = count; entry < 256; entry++) {
        out.Palette[entry * 3] = out.Palette[entry * 3 + 1] = out.Palette[entry * 3 + 2] = 0;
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
    LevelPalette palette;
    if (!TakeLevelColours(counts, colours, palette)) {
        CutWuBoxes(counts, colours, palette);
        RefinePalette(counts, colours, cells.data(), palette);
    }
    MapPixels(source, palette, options.Dither, cells.data(), out);
    KeepUsedEntries(palette, out);
}
