// The quantiser's inner steps against plain ways of doing the same: the distinct colours
// counted with a map, the nearest entry found by trying every entry, and the moved entries
// that may take a colour found by measuring every colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "colour/quantise_steps.h"
#include "tests/colour/scrambled.h"

namespace {

RgbPicture MakePicture(uint32_t width, uint32_t height, uint32_t (*colourAt)(uint32_t i)) {
    RgbPicture picture{width, height, {}};
    for (uint32_t i = 0; i < width * height; i++) {
        uint32_t colour = colourAt(i);
        picture.Pixels.insert(picture.Pixels.end(),
                              {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
    }
    return picture;
}

struct CountCase {
    const char* Name;
    uint32_t Width, Height;
    uint32_t (*ColourAt)(uint32_t i);
};

// Sizes below, at and past a multiple of four, as the pixels are counted four runs at once;
// colours at both ends of the space and in runs.
const CountCase CountCases[] = {
    {"OnePixel", 1, 1, [](uint32_t) { return 0xFFFFFFu; }},
    {"ThreePixels", 3, 1, [](uint32_t i) { return i * 0x7F0001u; }},
    {"SevenPixels", 7, 1, [](uint32_t i) { return i % 2 ? 0u : 0xFFFFFFu; }},
    {"OneColour", 40, 30, [](uint32_t) { return 0x123456u; }},
    {"Scrambled", 97, 61, [](uint32_t i) { return Scrambled(i) & 0xFFFFFFu; }},
    {"FewRedsManyOthers", 256, 129,
     [](uint32_t i) { return (i % 3) << 16 | (Scrambled(i) & 0xFFFF); }},
    {"Runs", 250, 77, [](uint32_t i) { return Scrambled(i / 9 % 500) & 0xFFFFFFu; }},
};

TEST(CountColours, MatchesAMapOfThePixels) {
    for (const CountCase& test : CountCases) {
        RgbPicture picture = MakePicture(test.Width, test.Height, test.ColourAt);
        std::map<uint32_t, uint32_t> expected;
        for (uint32_t i = 0; i < test.Width * test.Height; i++) expected[test.ColourAt(i)]++;
        ColourCounts counts;
        CountColours(picture, counts);
        ASSERT_EQ(counts.Colours.size(), expected.size()) << test.Name;
        ASSERT_EQ(counts.Counts.size(), expected.size()) << test.Name;
        size_t i = 0;
        for (const auto& [colour, count] : expected) {
            EXPECT_EQ(counts.Colours[i], colour) << test.Name << ", colour " << i;
            EXPECT_EQ(counts.Counts[i], count) << test.Name << ", colour " << i;
            i++;
        }
    }
}

// count points, some of them copies of others, so that ties to the lowest index are tried.
ColourPoints MakePoints(uint16_t count, uint32_t seed) {
    ColourPoints points;
    points.Count = count;
    for (uint16_t entry = 0; entry < count; entry++) {
        uint32_t colour = Scrambled(seed * 1000 + entry);
        if (entry > 2 && colour % 5 == 0) colour = Scrambled(seed * 1000 + entry / 2);
        for (int channel = 0; channel < 3; channel++) {
            points.Rgb[entry][channel] = uint8_t(colour >> (channel * 8));
        }
    }
    return points;
}

// The nearest entry by trying all, ties to the lowest index.
uint8_t NearestByTrial(const ColourPoints& points, int32_t red, int32_t green, int32_t blue,
                       uint32_t& distance) {
    uint8_t nearest = 0;
    distance = UINT32_MAX;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        uint32_t d = SquaredDistance(red, green, blue, points.Rgb[entry]);
        if (d < distance) {
            distance = d;
            nearest = uint8_t(entry);
        }
    }
    return nearest;
}

struct PaletteCase {
    const char* Name;
    uint16_t Count;
    uint32_t Seed;
};

const PaletteCase PaletteCases[] = {
    {"OneEntry", 1, 1}, {"TwoEntries", 2, 2},  {"Seventeen", 17, 3},
    {"Full", 255, 4},   {"FullAgain", 255, 5},
};

// Every colour on a grid that reaches both ends of each channel, with no guess and with
// guesses near and far: each gives the entry and distance of trying all.
TEST(FindNearest, GivesTheNearestEntryWhateverTheGuess) {
    for (const PaletteCase& test : PaletteCases) {
        ColourPoints points = MakePoints(test.Count, test.Seed);
        NearestSearch search;
        PrepareNearestSearch(points, nullptr, search);
        for (int32_t red = 0; red < 256; red += 15) {
            for (int32_t green = 0; green < 256; green += 17) {
                for (int32_t blue = 0; blue < 256; blue += 5) {
                    uint32_t expected;
                    uint8_t nearest = NearestByTrial(points, red, green, blue, expected);
                    uint32_t distance;
                    ASSERT_EQ(FindNearest(search, red, green, blue, distance), nearest)
                        << test.Name << " " << red << "," << green << "," << blue;
                    ASSERT_EQ(distance, expected) << test.Name;
                    uint8_t guesses[] = {
                        0, uint8_t(test.Count - 1), nearest,
                        uint8_t(Scrambled(uint32_t(red + green + blue)) % test.Count)};
                    for (uint8_t guess : guesses) {
                        ASSERT_EQ(FindNearest(search, red, green, blue, guess, distance), nearest)
                            << test.Name << " " << red << "," << green << "," << blue << ", guess "
                            << int(guess);
                        ASSERT_EQ(distance, expected) << test.Name;
                    }
                }
            }
        }
    }
}

// Cells prepared alone, scattered so that many are the only one of their block, hold the
// same lists as when every cell is prepared.
TEST(PrepareNearestSearch, PreparesTheFlaggedCellsAsAllCells) {
    ColourPoints points = MakePoints(255, 6);
    NearestSearch all, some;
    PrepareNearestSearch(points, nullptr, all);
    std::vector<uint8_t> cells(CellCount, 0);
    for (uint32_t cell = 0; cell < CellCount; cell++) cells[cell] = Scrambled(cell) % 11 == 0;
    PrepareNearestSearch(points, cells.data(), some);
    for (uint32_t cell = 0; cell < CellCount; cell++) {
        if (!cells[cell]) {
            EXPECT_EQ(some.CellLength[cell], 0) << cell;
            continue;
        }
        ASSERT_EQ(some.CellLength[cell], all.CellLength[cell]) << cell;
        ASSERT_GT(some.CellLength[cell], 0) << cell;
        for (uint16_t i = 0; i < some.CellLength[cell]; i++) {
            const Candidate& a = some.Candidates[some.CellFirst[cell] + i];
            const Candidate& b = all.Candidates[all.CellFirst[cell] + i];
            ASSERT_EQ(a.Entry, b.Entry) << cell;
            ASSERT_EQ(a.Least, b.Least) << cell;
        }
    }
}

// A moved entry left out of a cell's reach is farther from each of the cell's colours than
// the colour's own entry: colours of one of every few levels, each with its nearest entry
// among those that stayed.
TEST(PrepareMovedReach, LeavesOutOnlyEntriesThatCannotTakeAColour) {
    ColourPoints points = MakePoints(200, 7);
    std::vector<uint8_t> moved;
    std::vector<bool> isMoved(points.Count);
    for (uint16_t entry = 3; entry < points.Count && moved.size() < MostMovedInReach; entry += 6) {
        moved.push_back(uint8_t(entry));
        isMoved[entry] = true;
    }
    ColourPoints stayed;
    for (uint16_t entry = 0; entry < points.Count; entry++) {
        if (isMoved[entry]) continue;
        for (int channel = 0; channel < 3; channel++) {
            stayed.Rgb[stayed.Count][channel] = points.Rgb[entry][channel];
        }
        stayed.Count++;
    }
    struct Sample {
        int32_t Rgb[3];
        uint32_t Own;  // squared distance to its nearest entry that stayed
    };
    std::vector<Sample> samples;
    std::vector<uint32_t> farthest(CellCount, 0);
    std::vector<uint8_t> cells(CellCount, 0);
    for (int32_t red = 1; red < 256; red += 6) {
        for (int32_t green = 2; green < 256; green += 7) {
            for (int32_t blue = 0; blue < 256; blue += 5) {
                uint32_t own;
                NearestByTrial(stayed, red, green, blue, own);
                samples.push_back({{red, green, blue}, own});
                uint32_t cell = CellOf(uint32_t(red), uint32_t(green), uint32_t(blue));
                farthest[cell] = std::max(farthest[cell], own);
                cells[cell] = 1;
            }
        }
    }
    NearestSearch search;
    PrepareMovedReach(points, moved, farthest, cells.data(), search);
    size_t inReach = 0;
    for (const Sample& sample : samples) {
        uint32_t cell =
            CellOf(uint32_t(sample.Rgb[0]), uint32_t(sample.Rgb[1]), uint32_t(sample.Rgb[2]));
        for (size_t k = 0; k < moved.size(); k++) {
            bool reaches = search.MovedInReach[cell] >> k & 1;
            inReach += reaches;
            uint32_t d =
                SquaredDistance(sample.Rgb[0], sample.Rgb[1], sample.Rgb[2], points.Rgb[moved[k]]);
            if (d <= sample.Own) {
                ASSERT_TRUE(reaches) << "cell " << cell << ", moved entry " << int(moved[k]);
            }
        }
    }
    // The reach leaves out most pairs, or it would save nothing.
    EXPECT_LT(inReach, samples.size() * moved.size() / 4);
}

}  // namespace
