// QuantisePicture: Wu's cuts for first colours, then Lloyd's iterations (k-means) against the
// picture's own 8-bit colours: first with the entries on any 8-bit colour, where they move
// freely, then on widened 6-bit levels, each mean taken to the level nearest it, so that the
// error optimised last is the error of the levels the DAC shows. Each colour then takes the
// entry that weighs its luma error beside its squared error. A picture of few enough 6-bit
// colours keeps them all.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>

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
    uint8_t rgb[3];
    Unpack(other, rgb);
    return SquaredDistance(int32_t(RedOf(colour)), int32_t(GreenOf(colour)),
                           int32_t(BlueOf(colour)), rgb);
}

// When the distinct 6-bit colours are at most colours, the entries are exactly those, widened,
// ascending, as the nearest entry of each colour is then its own levels: an entry as near
// differs only where the colour lies halfway between two levels, and then its own is the
// lower, so its index is the lower too. False otherwise.
bool TakeLevelColours(const ColourCounts& counts, uint16_t colours, ColourPoints& points) {
    // The colours ascend, and so do their reds: the table spans the 6-bit reds from the
    // first colour's to the last one's, so that a picture of a few colours clears and scans a
    // small part of it.
    constexpr uint32_t OneRed = LevelColourCount / (DacLevelMask + 1);  // 6-bit colours a red
    const uint32_t first = NearestLevel(uint8_t(RedOf(counts.Colours.front()))) * OneRed;
    const uint32_t end = (NearestLevel(uint8_t(RedOf(counts.Colours.back()))) + 1u) * OneRed;
    std::vector<uint8_t> present(end - first, 0);
    uint32_t distinct = 0;
    for (uint32_t colour : counts.Colours) {
        uint32_t levelColour = uint32_t(NearestLevel(uint8_t(RedOf(colour)))) << 12 |
                               uint32_t(NearestLevel(uint8_t(GreenOf(colour)))) << 6 |
                               NearestLevel(uint8_t(BlueOf(colour)));
        uint8_t& seen = present[levelColour - first];
        distinct += !seen;
        if (distinct > colours) return false;
        seen = 1;
    }
    points.Count = 0;
    for (uint32_t levelColour = first; levelColour < end; levelColour++) {
        if (!present[levelColour - first]) continue;
        uint8_t* rgb = points.Rgb[points.Count++];
        rgb[0] = WidenDacLevel(uint8_t(levelColour >> 12));
        rgb[1] = WidenDacLevel(uint8_t(levelColour >> 6 & DacLevelMask));
        rgb[2] = WidenDacLevel(uint8_t(levelColour & DacLevelMask));
    }
    return true;
}

struct Gain {
    uint64_t Amount;
    uint32_t Colour;  // index among the distinct colours
};

// What each colour's own point would take off the error, largest first, ties by colour.
std::vector<Gain> GainsOfOwnPoints(const ColourCounts& counts,
                                   const std::vector<uint32_t>& distances, Grid grid) {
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
    return gains;
}

// Entries that drew no colours, and entries the palette does not have yet up to colours, take
// the colours whose own points would take most off the error.
void ReseedEntries(const ColourCounts& counts, const std::vector<uint32_t>& distances,
                   const std::vector<uint32_t>& weights, uint16_t colours, Grid grid,
                   ColourPoints& points) {
    std::vector<uint16_t> idle;
    // The points of the entries that keep colours, and of those given one here.
    std::vector<uint32_t> taken;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        if (weights[entry] == 0) {
            idle.push_back(entry);
        } else {
            taken.push_back(Packed(points.Rgb[entry]));
        }
    }
    for (uint16_t entry = points.Count; entry < colours; entry++) idle.push_back(entry);
    if (idle.empty()) return;

    size_t next = 0;
    for (const Gain& gain : GainsOfOwnPoints(counts, distances, grid)) {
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

// The state Lloyd's iterations carry from one step to the next.
struct Refinement {
    std::vector<uint32_t> Distances;  // per distinct colour, to its entry
    std::vector<uint8_t> Entries;     // per distinct colour
    std::vector<uint32_t> Weights = std::vector<uint32_t>(256);   // pixels per entry
    std::vector<uint64_t> Sums = std::vector<uint64_t>(256 * 3);  // their levels per entry
    std::vector<uint8_t> SearchedCells = std::vector<uint8_t>(CellCount);
    bool Moved[256] = {};
    std::vector<uint8_t> MovedEntries;
    bool SearchAll = true;
    NearestSearch Search;
};

// Candidates for every cell that holds colours, or after a small move only for the cells of
// the colours whose entry moved.
void PrepareStep(const ColourCounts& counts, const uint8_t* cells, const ColourPoints& points,
                 Refinement& state) {
    StepTimer timer(TimedStep::PrepareStep);
    if (state.SearchAll) {
        PrepareNearestSearch(points, cells, state.Search);
        return;
    }
    static_assert(MostMovedEntries <= MostMovedInReach);
    std::fill(state.SearchedCells.begin(), state.SearchedCells.end(), 0);
    std::vector<uint32_t> farthest(CellCount, 0);
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint32_t colour = counts.Colours[i];
        uint32_t cell = CellOf(RedOf(colour), GreenOf(colour), BlueOf(colour));
        if (state.Moved[state.Entries[i]]) {
            state.SearchedCells[cell] = 1;
        } else {
            farthest[cell] = std::max(farthest[cell], state.Distances[i]);
        }
    }
    PrepareNearestSearch(points, state.SearchedCells.data(), state.Search);
    PrepareMovedReach(points, state.MovedEntries, farthest, cells, state.Search);
}

// Distinct colour i to its nearest entry: searched afresh, or kept unless a moved entry is
// now nearer (or as near, with a lower index).
void AssignColour(const ColourCounts& counts, const ColourPoints& points, size_t i,
                  Refinement& state) {
    uint32_t colour = counts.Colours[i];
    int32_t red = int32_t(RedOf(colour)), green = int32_t(GreenOf(colour)),
            blue = int32_t(BlueOf(colour));
    uint32_t& distance = state.Distances[i];
    uint8_t& entry = state.Entries[i];
    if (state.SearchAll || state.Moved[entry]) {
        // The colour's entry of the last step, where it is now, is likely its nearest again;
        // in the first step, the entry of the colour before it is likelier.
        bool first = state.SearchAll && state.MovedEntries.empty();
        uint8_t guess = first && i > 0 ? state.Entries[i - 1] : entry;
        entry = FindNearest(state.Search, red, green, blue, guess, distance);
        return;
    }
    // Only the moved entries that can reach the colour's cell are tried.
    uint32_t reach =
        state.Search.MovedInReach[CellOf(uint32_t(red), uint32_t(green), uint32_t(blue))];
    for (; reach != 0; reach &= reach - 1) {
        uint8_t other = state.MovedEntries[std::countr_zero(reach)];
        uint32_t d = SquaredDistance(red, green, blue, points.Rgb[other]);
        if (d < distance || (d == distance && other < entry)) {
            distance = d;
            entry = other;
        }
    }
}

// Every colour to its entry, with the pixels and levels each entry drew; the error of them all.
uint64_t AssignColours(const ColourCounts& counts, const ColourPoints& points, Refinement& state) {
    StepTimer timer(TimedStep::AssignColours);
    std::fill(state.Weights.begin(), state.Weights.end(), 0);
    std::fill(state.Sums.begin(), state.Sums.end(), 0);
    uint64_t error = 0;
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        AssignColour(counts, points, i, state);
        uint32_t colour = counts.Colours[i];
        uint32_t weight = counts.Counts[i];
        uint8_t entry = state.Entries[i];
        state.Weights[entry] += weight;
        state.Sums[entry * 3] += uint64_t(weight) * RedOf(colour);
        state.Sums[entry * 3 + 1] += uint64_t(weight) * GreenOf(colour);
        state.Sums[entry * 3 + 2] += uint64_t(weight) * BlueOf(colour);
        error += uint64_t(weight) * state.Distances[i];
    }
    return error;
}

// Each entry that drew colours to the point of the grid nearest their mean.
void MovePoints(const Refinement& state, Grid grid, ColourPoints& points) {
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        uint32_t weight = state.Weights[entry];
        if (weight == 0) continue;
        for (int channel = 0; channel < 3; channel++) {
            uint64_t sum = state.Sums[entry * 3 + channel];
            points.Rgb[entry][channel] = grid == Grid::DacLevel
                                             ? WidenDacLevel(BestLevel(sum, weight))
                                             : RoundedMean(sum, weight);
        }
    }
}

// Which entries the step moved or added, and whether the next step searches everything.
void NoteMovedEntries(const ColourPoints& before, const ColourPoints& points, Refinement& state) {
    state.MovedEntries.clear();
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        state.Moved[entry] =
            entry >= before.Count || Packed(points.Rgb[entry]) != Packed(before.Rgb[entry]);
        if (state.Moved[entry]) state.MovedEntries.push_back(uint8_t(entry));
    }
    state.SearchAll = state.MovedEntries.size() > MostMovedEntries;
}

// Lloyd's iterations over the distinct colours, each entry's new place the point of the grid
// nearest the mean of its colours; the error falls at every step.
//
// After the first steps few entries move. A colour whose entry stayed where it was keeps it
// unless a moved entry is now nearer, so only the moved entries are tried for it; the result
// is the same as a full search.
void RefinePoints(const ColourCounts& counts, uint16_t colours, const uint8_t* cells, Grid grid,
                  ColourPoints& points) {
    Refinement state;
    state.Distances.resize(counts.Colours.size());
    state.Entries.resize(counts.Colours.size());
    uint64_t lastError = UINT64_MAX;
    for (int iteration = 0; iteration < MostIterations; iteration++) {
        PrepareStep(counts, cells, points, state);
        uint64_t error = AssignColours(counts, points, state);
        if (error == 0 || (lastError != UINT64_MAX && lastError - error <= error / SettledShare)) {
            break;
        }
        lastError = error;
        ColourPoints before = points;
        MovePoints(state, grid, points);
        ReseedEntries(counts, state.Distances, state.Weights, colours, grid, points);
        NoteMovedEntries(before, points, state);
    }
}

// When the entries are the picture's own 6-bit colours (TakeLevelColours), the nearest entry
// of each colour is the one of its own levels, found among the ascending entries by halving.
std::vector<uint8_t> OwnLevelEntries(const ColourCounts& counts, const ColourPoints& points) {
    std::vector<uint32_t> packed(points.Count);
    for (uint16_t entry = 0; entry < points.Count; entry++)
        packed[entry] = Packed(points.Rgb[entry]);
    std::vector<uint8_t> entries(counts.Colours.size());
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint32_t own = OwnPoint(counts.Colours[i], Grid::DacLevel);
        entries[i] = uint8_t(std::lower_bound(packed.begin(), packed.end(), own) - packed.begin());
    }
    return entries;
}

// Luma in 1024ths: 0.299 red, 0.587 green and 0.114 blue, as the picture's SSIM weighs them.
constexpr int32_t LumaWeights[3] = {306, 601, 117};
// How much a squared error of luma counts beside the squared error of the three levels, in
// sixteenths; both are taken in 2^24ths of a level squared (luma in 1024ths, squared, is in
// 2^20ths).
constexpr int64_t LumaShare = 12;
// An entry whose luma differs by Y (in 1024ths) lies at least Y^2 / 468526 levels squared
// away, 468526 being the squared length of LumaWeights; so it costs at least Y^2 times this
// plus LumaShare.
constexpr int64_t LevelsPerLumaSquared = (int64_t(1) << 24) / (306 * 306 + 601 * 601 + 117 * 117);

int64_t LumaOf(const int32_t rgb[3]) {
    return int64_t(LumaWeights[0]) * rgb[0] + int64_t(LumaWeights[1]) * rgb[1] +
           int64_t(LumaWeights[2]) * rgb[2];
}

// For each distinct colour, the entry of the least squared error of the three levels plus
// LumaShare sixteenths of the squared error of luma, ties to the lowest index. Choosing the
// entry that keeps the luma nearer, at a little more error of red, green and blue, keeps
// the light and shade of fine detail and smooth areas: without it a photo kept less of its
// structure (SSIM on luma) than other quantisers give. The entries are tried in order of
// their luma difference from the colour, the nearer on either side first, until that
// difference alone costs more than the best so far.
std::vector<uint8_t> LumaLeaningEntries(const ColourCounts& counts, const ColourPoints& points) {
    struct Ranked {
        int64_t Luma;
        int32_t Rgb[3];
        uint8_t Entry;
    };
    // By luma, ties by entry: each entry goes in after those of no greater luma, which a sort
    // by insertion gives with little code.
    std::vector<Ranked> ranked;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        Ranked r;
        for (int channel = 0; channel < 3; channel++) r.Rgb[channel] = points.Rgb[entry][channel];
        r.Luma = LumaOf(r.Rgb);
        r.Entry = uint8_t(entry);
        size_t at = ranked.size();
        while (at > 0 && ranked[at - 1].Luma > r.Luma) at--;
        ranked.insert(ranked.begin() + ptrdiff_t(at), r);
    }
    std::vector<uint8_t> entries(counts.Colours.size());
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint32_t colour = counts.Colours[i];
        const int32_t rgb[3] = {int32_t(RedOf(colour)), int32_t(GreenOf(colour)),
                                int32_t(BlueOf(colour))};
        const int64_t luma = LumaOf(rgb);
        auto above =
            std::lower_bound(ranked.begin(), ranked.end(), luma,
                             [](const Ranked& r, int64_t value) { return r.Luma < value; });
        size_t high = size_t(above - ranked.begin()), low = high;  // next are high and low - 1
        int64_t best = INT64_MAX;
        uint8_t bestEntry = 0;
        while (low > 0 || high < ranked.size()) {
            bool takeLow = high == ranked.size() ||
                           (low > 0 && luma - ranked[low - 1].Luma <= ranked[high].Luma - luma);
            const Ranked& r = takeLow ? ranked[--low] : ranked[high++];
            int64_t lumaError = r.Luma - luma;
            int64_t lumaSquared = lumaError * lumaError;
            if (lumaSquared * (LevelsPerLumaSquared + LumaShare) > best) break;
            int64_t cost = (int64_t(SquaredDistance(rgb[0], rgb[1], rgb[2], r.Rgb)) << 24) +
                           LumaShare * lumaSquared;
            if (cost < best || (cost == best && r.Entry < bestEntry)) {
                best = cost;
                bestEntry = r.Entry;
            }
        }
        entries[i] = bestEntry;
    }
    return entries;
}

// Each pixel takes the entry of its colour, given once per distinct colour and looked up in
// a table of blocks by colour.
void MapPixels(const RgbPicture& source, const ColourCounts& counts,
               const std::vector<uint8_t>& colourEntries, IndexedPicture& out) {
    StepTimer timer(TimedStep::MapPixels);
    // A block of entries for each high half of a colour (red and the high bits of green) that
    // the picture has, an entry for each low half; only the entries of its colours are set.
    constexpr uint32_t LowBits = 12;
    constexpr uint32_t NoBlock = UINT32_MAX;
    std::vector<uint32_t> blocks(size_t(1) << (24 - LowBits), NoBlock);
    size_t blockCount = 0;
    for (uint32_t colour : counts.Colours) {
        uint32_t& block = blocks[colour >> LowBits];
        if (block == NoBlock) block = uint32_t(blockCount++);
    }
    std::unique_ptr<uint8_t[]> entries(new uint8_t[blockCount << LowBits]);
    constexpr uint32_t LowMask = (1u << LowBits) - 1;
    for (size_t i = 0; i < counts.Colours.size(); i++) {
        uint32_t colour = counts.Colours[i];
        entries[size_t(blocks[colour >> LowBits]) << LowBits | (colour & LowMask)] =
            colourEntries[i];
    }

    size_t pixels = size_t(source.Width) * source.Height;
    out.Indices.resize(pixels);
    const uint8_t* rgb = source.Pixels.data();
    for (size_t i = 0; i < pixels; i++, rgb += 3) {
        uint32_t colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        out.Indices[i] = entries[size_t(blocks[colour >> LowBits]) << LowBits | (colour & LowMask)];
    }
}

// The dither. Where the pixel's nearest entry shows it within CloseReach levels a channel, it
// is a colour the palette holds well: half the error that reaches it is passed on, and an
// entry is shown only when it lies at most NearReach levels a channel farther from the pixel
// than that nearest entry, so that no error builds up to a far entry on a smooth area (the
// nearest entry is shown instead). Elsewhere the whole error is passed on, as far as the gap
// between the nearest entry and its own nearest neighbour, so that a colour between sparse
// entries keeps its mean.
constexpr int32_t CloseReach = 12;
constexpr int32_t NearReach = 16;
constexpr int32_t CloseShare = 8;  // sixteenths of the error passed on

// The largest difference in one channel between a colour and an entry.
int32_t ChannelReach(const int32_t colour[3], const int32_t* entry) {
    int32_t reach = 0;
    for (int channel = 0; channel < 3; channel++) {
        int32_t difference = colour[channel] - entry[channel];
        reach = std::max(reach, difference < 0 ? -difference : difference);
    }
    return reach;
}

// For each entry, the reach to the entry nearest it, at least 1.
void EntryGaps(const NearestSearch& search, uint16_t count, int32_t gaps[256]) {
    for (uint16_t entry = 0; entry < count; entry++) {
        int32_t gap = 255;
        for (uint16_t other = 0; other < count; other++) {
            if (other != entry)
                gap = std::min(gap, ChannelReach(search.Rgb[entry], search.Rgb[other]));
        }
        gaps[entry] = std::max(gap, 1);
    }
}

// The entry shown for a pixel of the levels own, reached by errors (in sixteenths of a level
// a channel); wanted is the colour that the entry stands in for.
uint8_t DitheredEntry(const NearestSearch& search, const int32_t gaps[256], const int32_t own[3],
                      const int32_t* errors, int32_t wanted[3]) {
    uint32_t distance;
    uint8_t nearest = FindNearest(search, own[0], own[1], own[2], distance);
    const int32_t shown = ChannelReach(own, search.Rgb[nearest]);
    const bool close = shown <= CloseReach;
    const int32_t share = close ? CloseShare : 16;
    const int32_t limit = gaps[nearest] * 16;
    for (int channel = 0; channel < 3; channel++) {
        int32_t error = std::clamp(errors[channel] * share / 16, -limit, limit);
        wanted[channel] = std::clamp((own[channel] * 16 + error + 8) >> 4, 0, 255);
    }
    uint8_t entry = FindNearest(search, wanted[0], wanted[1], wanted[2], distance);
    bool far = ChannelReach(own, search.Rgb[entry]) > shown + (close ? NearReach : gaps[nearest]);
    return far ? nearest : entry;
}

// Each pixel's entry through the error of its neighbours: Floyd and Steinberg's weights of 7,
// 3, 5 and 1 sixteenths of the difference between the level wanted and the widened level
// shown, damped and bounded as above, the rows taken left to right and right to left in turn.
void DitherPixels(const RgbPicture& source, const ColourPoints& points, IndexedPicture& out) {
    NearestSearch search;
    PrepareNearestSearch(points, nullptr, search);  // the levels wanted reach every cell
    int32_t gaps[256];
    EntryGaps(search, points.Count, gaps);
    size_t width = source.Width;
    out.Indices.resize(width * source.Height);
    // Errors in sixteenths of a level, for this row and the next, one pixel of margin each side.
    std::vector<int32_t> here((width + 2) * 3, 0), below((width + 2) * 3, 0);
    for (uint32_t y = 0; y < source.Height; y++) {
        std::fill(below.begin(), below.end(), 0);
        const bool backwards = y % 2 == 1;
        for (size_t i = 0; i < width; i++) {
            size_t x = backwards ? width - 1 - i : i;
            const uint8_t* rgb = source.Pixels.data() + (size_t(y) * width + x) * 3;
            int32_t own[3] = {rgb[0], rgb[1], rgb[2]}, wanted[3];
            uint8_t entry = DitheredEntry(search, gaps, own, &here[(x + 1) * 3], wanted);
            out.Indices[y * width + x] = entry;
            // Margin index of the next pixel in this row's order, and of the one before it.
            size_t ahead = backwards ? x : x + 2, behind = backwards ? x + 2 : x;
            for (int channel = 0; channel < 3; channel++) {
                int32_t error = wanted[channel] - search.Rgb[entry][channel];
                here[ahead * 3 + channel] += error * 7;
                below[behind * 3 + channel] += error * 3;
                below[(x + 1) * 3 + channel] += error * 5;
                below[ahead * 3 + channel] += error;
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
    ColourPoints points;
    const bool exact = TakeLevelColours(counts, colours, points);
    if (!exact) {
        std::vector<uint8_t> cells(CellCount, 0);
        for (uint32_t colour : counts.Colours)
            cells[CellOf(RedOf(colour), GreenOf(colour), BlueOf(colour))] = 1;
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
        MapPixels(source, counts,
                  exact ? OwnLevelEntries(counts, points) : LumaLeaningEntries(counts, points),
                  out);
    }
    KeepUsedEntries(points, out);
}
