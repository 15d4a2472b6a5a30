// The unprotected VORK file: fixed part, escape choice, stream codes and chunks, checked as
// exact bytes on small canvases and through the test reader on large random ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "common/conversion_state.h"
#include "encoding/vork_file.h"
#include "tests/support/encode_canvas.h"
#include "tests/support/independent_reader.h"
#include "tests/support/vector_paths.h"
#include "video/frame_buffer.h"

namespace {

Bytes Repeat(const Bytes& bytes, size_t times) {
    Bytes all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

// A palette that tells its bytes apart: level (i * 7) mod 64.
Bytes PatternPalette() {
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 % 64);
    return palette;
}

// The whole file as the layout states it: magic, width, height, palette, escape, chunks.
Bytes ExpectedFile(uint16_t width, uint16_t height, uint16_t escape,
                   const std::vector<Bytes>& chunks) {
    Bytes file = Concat({{'V', 'O', 'R', 'K', 'V', '3'},
                         Word(width),
                         Word(height),
                         PatternPalette(),
                         Word(escape)});
    for (const Bytes& chunk : chunks) file = Concat({file, Word(uint16_t(chunk.size())), chunk});
    return file;
}

struct ExampleCase {
    const char* Name;
    uint16_t Width;
    uint16_t Height;
    Bytes Pixels;
    uint16_t Escape;
    Bytes Stream;
    size_t FileLength;  // 780 + 2 + stream length, counted by hand
};

const ExampleCase ExampleCases[] = {
    {"FourByTwoColourFive",
     4,
     2,
     Bytes(8, 5),
     0,
     {0x00, 0x03, 0x05, 0x00, 0x04, 0x05, 0x05, 0x00, 0x01},
     791},
    // The run is cut at 255; the 44 pixels before the row's last one follow as a triple.
    {"Row300CutAt255",
     300,
     1,
     Bytes(300, 7),
     0,
     {0x00, 0xFF, 0x07, 0x00, 0x2C, 0x07, 0x07, 0x00, 0x01},
     791},
    // The last pixel of row 0 opens a run that takes in 254 pixels of row 1.
    {"Rows300x2",
     300,
     2,
     Bytes(600, 7),
     0,
     {0x00, 0xFF, 0x07, 0x00, 0x2C, 0x07, 0x00, 0xFF, 0x07, 0x00, 0x2D, 0x07, 0x07, 0x00, 0x01},
     797},
    {"OnePixelWide", 1, 5, Bytes(5, 3), 0, {0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x01}, 789},
    {"PairInsideRow", 4, 1, {1, 2, 2, 3}, 0, {0x01, 0x02, 0x02, 0x03, 0x00, 0x01}, 788},
    {"TripleInsideRow", 5, 1, {1, 2, 2, 2, 3}, 0, {0x01, 0x00, 0x03, 0x02, 0x03, 0x00, 0x01}, 789},
    // The third pixel ends the row, so it opens the next run instead of joining.
    {"TripleEndingRow",
     4,
     2,
     {1, 2, 2, 2, 2, 2, 3, 3},
     0,
     {0x01, 0x02, 0x02, 0x00, 0x03, 0x02, 0x03, 0x03, 0x00, 0x01},
     792},
    {"SinglePixel", 1, 1, {9}, 0, {0x09, 0x00, 0x01}, 785},
    {"SinglePixelColourZero", 1, 1, {0}, 1, {0x00, 0x01, 0x01}, 785},
    {"EscapeTen",
     10,
     1,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     10,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x01},
     794},
    // Each row's last pixel and the next row's first two make a run of three.
    {"RunsOfThreeAcrossRows", 3, 200, Bytes(600, 4), 0,
     Concat({{0x04, 0x04}, Repeat({0x00, 0x03, 0x04}, 199), {0x04, 0x00, 0x01}}), 1384},
};

class EncodeExample : public testing::TestWithParam<ExampleCase> {};

// On every vector path the processor has.
TEST_P(EncodeExample, WritesExactFile) {
    const ExampleCase& example = GetParam();
    for (VectorPath path : EachPathHere()) {
        SCOPED_TRACE(PathName(path));
        ASSERT_TRUE(UseVectorPath(path));
        Bytes file =
            EncodeCanvas({example.Width, example.Height, example.Pixels}, PatternPalette());
        EXPECT_EQ(file,
                  ExpectedFile(example.Width, example.Height, example.Escape, {example.Stream}));
        EXPECT_EQ(file.size(), example.FileLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, EncodeExample, testing::ValuesIn(ExampleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct EscapeCase {
    const char* Name;
    uint16_t Width;
    uint16_t Height;
    Bytes Pixels;
    uint16_t Expected;
};

Bytes Sequence(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i);
    return bytes;
}

const EscapeCase EscapeCases[] = {
    {"ColoursZeroToNine", 5, 2, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 10},
    {"NoColourZero", 2, 2, {5, 1, 2, 3}, 0},
    {"OnlyGapAt255", 15, 17, Sequence(255), 255},
    {"GapInTheMiddle", 4, 1, {0, 1, 3, 4}, 2},
    {"AllColours", 16, 16, Sequence(256), NoUnusedColour},
    {"AllColoursOneRow", 256, 1, Sequence(256), NoUnusedColour},
};

class UnusedColour : public testing::TestWithParam<EscapeCase> {};

TEST_P(UnusedColour, IsLowestAbsentIndex) {
    const EscapeCase& example = GetParam();
    PaintCanvas({example.Width, example.Height, example.Pixels});
    State.PictureWidth = example.Width;
    State.PictureHeight = example.Height;
    FindUnusedColour();
    EXPECT_EQ(State.UnusedColour, example.Expected);
}

INSTANTIATE_TEST_SUITE_P(Escapes, UnusedColour, testing::ValuesIn(EscapeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Colour 0 right of the canvas and below it is on the screen, but not in the canvas.
TEST(UnusedColourSearch, ReadsOnlyTheCanvas) {
    PaintCanvas({3, 3, Bytes(9, 0)});
    PaintCanvas({2, 2, Bytes(4, 1)});
    State.PictureWidth = 2;
    State.PictureHeight = 2;
    FindUnusedColour();
    EXPECT_EQ(State.UnusedColour, 0);
}

// Pixels alternate 1, 2, ... so every pixel but the last is a literal: 31996 of them fill
// the first chunk exactly, and the last chunk holds only the final pixel and the end marker.
TEST(Chunks, LastChunkOfThreeBytes) {
    Canvas canvas{31997, 1, {}};
    for (size_t i = 0; i < 31997; ++i) canvas.Pixels.push_back(i % 2 == 0 ? 1 : 2);
    Bytes first(canvas.Pixels.begin(), canvas.Pixels.end() - 1);
    Bytes file = EncodeCanvas(canvas, PatternPalette());
    EXPECT_EQ(file, ExpectedFile(31997, 1, 0, {first, {0x01, 0x00, 0x01}}));
    EXPECT_EQ(file.size(), 780u + (2 + 31996) + (2 + 3));
}

std::set<uint8_t> ColoursOf(const Bytes& pixels) { return {pixels.begin(), pixels.end()}; }

uint16_t LowestAbsent(const Bytes& pixels) {
    std::set<uint8_t> used = ColoursOf(pixels);
    for (uint16_t colour = 0; colour < 256; ++colour) {
        if (used.count(uint8_t(colour)) == 0) return colour;
    }
    return NoUnusedColour;
}

struct RoundTripCase {
    const char* Name;
    Canvas Picture;
};

const RoundTripCase RoundTripCases[] = {
    {"OneByN", RandomRunsCanvas(1, 40000, 1, 6, 4)},
    {"NByOne", RandomRunsCanvas(40000, 1, 2, 600, 3)},
    {"Width254", RandomRunsCanvas(254, 300, 3, 700, 5)},
    {"Width255", RandomRunsCanvas(255, 300, 4, 700, 5)},
    {"Width256", RandomRunsCanvas(256, 300, 5, 700, 5)},
    {"Width257", RandomRunsCanvas(257, 300, 6, 700, 5)},
    {"FlatWidth255", FlatCanvas(255, 300, 9)},
    {"FlatWidth256", FlatCanvas(256, 300, 9)},
    {"LongRunsCrossingRows", RandomRunsCanvas(97, 900, 7, 5000, 2)},
    {"ShortRuns", RandomRunsCanvas(800, 600, 8, 4, 8)},
    {"Noise", RandomRunsCanvas(640, 480, 9, 1, 255)},
    {"NoiseWithColourZero", RandomRunsCanvas(640, 480, 10, 2, 200, false)},
    {"Flat", FlatCanvas(1280, 1024, 0)},
    {"SinglePixel", FlatCanvas(1, 1, 200)},
    {"TwoPixels", {2, 1, {7, 7}}},
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The reader expands the stream back into the canvas and meets the end marker right after
// the last pixel; the chunk sizes and the file length follow the layout.
TEST_P(RoundTrip, ReaderGetsCanvasBack) {
    const Canvas& canvas = GetParam().Picture;
    Bytes file = EncodeCanvas(canvas);
    VorkImage image = ReadVork(file);
    ASSERT_EQ(image.Error, "");
    EXPECT_EQ(image.Width, canvas.Width);
    EXPECT_EQ(image.Height, canvas.Height);
    EXPECT_EQ(image.Escape, LowestAbsent(canvas.Pixels));
    EXPECT_EQ(image.Pixels, canvas.Pixels);

    size_t length = 780;
    for (size_t i = 0; i < image.ChunkLengths.size(); ++i) {
        uint16_t chunk = image.ChunkLengths[i];
        length += 2 + chunk;
        bool last = i + 1 == image.ChunkLengths.size();
        EXPECT_GE(chunk, last ? 3 : 31996) << "chunk " << i;
        EXPECT_LE(chunk, 31998) << "chunk " << i;
    }
    EXPECT_EQ(file.size(), length);
}

INSTANTIATE_TEST_SUITE_P(Canvases, RoundTrip, testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The stream after the fixed part, worked out the plain way: pixel by pixel through GetPixel,
// x and y from the pixel's index by division, the codes appended to a buffer indexed from 1
// and flushed whenever pos passes 31996, then the last pixel and the end marker.
Bytes StreamByTheRules(uint16_t width, uint16_t height, uint8_t escape) {
    Bytes stream;
    std::vector<uint8_t> buffer(ChunkBufferSize + 1);
    uint16_t pos = 1;
    auto flush = [&] {
        stream = Concat(
            {stream, Word(uint16_t(pos - 1)), Bytes(buffer.begin() + 1, buffer.begin() + pos)});
        pos = 1;
    };
    auto emit = [&](uint8_t colour, uint8_t length) {
        if (length < 3) {
            for (uint8_t i = 0; i < length; ++i) buffer[pos++] = colour;
        } else {
            buffer[pos++] = escape;
            buffer[pos++] = length;
            buffer[pos++] = colour;
        }
    };
    uint32_t n = 1;
    uint8_t runColour = GetPixel(0, 0), runLength = 1, pixel = 0;
    uint16_t x = 0, y = 0;
    do {
        x = uint16_t(n % width);
        y = uint16_t(n / width);
        pixel = GetPixel(x, y);
        ++n;
        if (pixel == runColour && runLength < 255 && x < width - 1) {
            ++runLength;
        } else {
            emit(runColour, runLength);
            runColour = pixel;
            runLength = 1;
        }
        if (pos > 31996) flush();
    } while (x != width - 1 || y != height - 1);
    emit(pixel, 1);
    buffer[pos++] = escape;
    buffer[pos++] = runLength;
    flush();
    return stream;
}

// Canvases whose rows are longer than what the walk reads from the screen at once, runs that
// reach the longest run on both sides of such a stretch, and streams of many chunks.
const RoundTripCase WalkCases[] = {
    {"RowsLongerThanAStretch", RandomRunsCanvas(1280, 60, 31, 700, 6)},
    {"FlatRowsLongerThanAStretch", FlatCanvas(1280, 4, 3)},
    {"OneLongRow", RandomRunsCanvas(40000, 1, 32, 1200, 3)},
    {"FlatLongRow", FlatCanvas(5000, 1, 8)},
    {"Width1023", RandomRunsCanvas(1023, 70, 33, 300, 5)},
    {"Width1024", RandomRunsCanvas(1024, 70, 34, 300, 5)},
    {"Width1025", RandomRunsCanvas(1025, 70, 35, 300, 5)},
    {"RunsOfEveryLength", RandomRunsCanvas(700, 300, 36, 260, 4)},
    {"NoiseOverManyChunks", RandomRunsCanvas(1280, 1024, 37, 2, 250)},
    {"OneColumn", RandomRunsCanvas(1, 5000, 38, 9, 3)},
};

class Walk : public testing::TestWithParam<RoundTripCase> {};

TEST_P(Walk, WritesTheStreamOfThePixelByPixelWalk) {
    const Canvas& canvas = GetParam().Picture;
    for (VectorPath path : EachPathHere()) {
        SCOPED_TRACE(PathName(path));
        ASSERT_TRUE(UseVectorPath(path));
        Bytes file = EncodeCanvas(canvas);
        ASSERT_GT(file.size(), 780u);
        Bytes expected = StreamByTheRules(canvas.Width, canvas.Height, file[778]);
        EXPECT_TRUE(Bytes(file.begin() + 780, file.end()) == expected)
            << "the stream differs; " << file.size() - 780 << " bytes, " << expected.size()
            << " expected";
    }
}

INSTANTIATE_TEST_SUITE_P(Canvases, Walk, testing::ValuesIn(WalkCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A chunk that cannot be written completely (a full disk) is runtime error 101 at the
// chunk writer; the fixed part fails the same way at its own place.
TEST(WriteFailure, FullDiskEndsWithRuntimeError) {
    PaintCanvas({4, 2, Bytes(8, 5)});
    State.PictureWidth = 4;
    State.PictureHeight = 2;
    State.UnusedColour = 0;
    ASSERT_EQ(SysCreatePending("/dev/full", State.Output), 0);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            EncodePlain();
        },
        testing::ExitedWithCode(101), "^Runtime error 101 at 0004:0201\\.\n$");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            WriteMagic();
        },
        testing::ExitedWithCode(101), "^Runtime error 101 at 0004:0101\\.\n$");
    SysCloseFile(State.Output);
}

}  // namespace
