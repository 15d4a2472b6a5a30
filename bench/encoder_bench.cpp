// The escape search and the plain encoder together over a 1280x1024 canvas in mode 107h, as
// the conversion runs them: one canvas of photo-like noise (mostly literals) and one of flat
// areas (mostly long triples), each written to a file in /tmp. After the runs the file is
// expanded apart from the encoder, chunk by chunk, and compared with the canvas, so a fast
// wrong encoder cannot pass. Each walk is also timed alone: the search, checked against the
// colours the canvas holds, and the encoder after one search, checked like the pair.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/conversion_state.h"
#include "common/vector_path.h"
#include "encoding/vork_file.h"
#include "platform/platform.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t Mode = 0x107;
constexpr uint16_t Width = 1280;
constexpr uint16_t Height = 1024;
constexpr int64_t Pixels = int64_t(Width) * Height;

using Canvas = std::vector<uint8_t>;

// A smooth gradient with a little grain, as a photo reduced to 255 colours looks: neighbours
// often differ by one or two levels, now and then a short run. Colour 0 stays unused.
Canvas PhotoNoise() {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> grain(0, 3);
    Canvas canvas(static_cast<size_t>(Pixels));
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            int level = (x / 6 + y / 5) % 250 + grain(random);
            canvas[size_t(y) * Width + x] = uint8_t(1 + level);
        }
    }
    return canvas;
}

// Blocks of 160x128 pixels in 16 colours, with a thin border line in each block.
Canvas FlatAreas() {
    Canvas canvas(static_cast<size_t>(Pixels));
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            bool border = x % 160 == 0 || y % 128 == 0;
            uint8_t block = uint8_t((x / 160 + y / 128 * 3) % 16);
            canvas[size_t(y) * Width + x] = border ? 200 : uint8_t(1 + block);
        }
    }
    return canvas;
}

// Expands the stream of a VORK file written by the encoder, chunk by chunk. Empty when it
// does not parse, when a code runs past the end of its chunk, or when a chunk's length breaks
// the layout: every chunk but the last holds 31996 to 31998 bytes, the last 3 to 31998.
Canvas ExpandVork(const std::vector<uint8_t>& file) {
    constexpr size_t ShortestLastChunk = 1 + EndMarkerBytes;
    Canvas pixels;
    if (file.size() < VorkFixedBytes) return {};
    uint8_t escape = file[VorkFixedBytes - 2];
    for (size_t at = VorkFixedBytes; at < file.size();) {
        if (at + ChunkLengthBytes > file.size()) return {};
        size_t length = size_t(file[at] | file[at + 1] << 8);
        size_t begin = at + ChunkLengthBytes;
        size_t end = begin + length;
        if (end > file.size()) return {};
        bool last = end == file.size();
        if (length > LongestChunk || length < (last ? ShortestLastChunk : ChunkFlushLevel)) {
            return {};
        }
        for (size_t i = begin; i < end;) {
            if (file[i] != escape) {
                pixels.push_back(file[i++]);
            } else if (pixels.size() == size_t(Pixels)) {
                bool ends = last && i + EndMarkerBytes == end && file[i + 1] == StreamEndByte;
                return ends ? pixels : Canvas{};
            } else if (i + TripleBytes <= end) {
                pixels.insert(pixels.end(), file[i + 1], file[i + 2]);
                i += TripleBytes;
            } else {
                return {};
            }
        }
        at = end;
    }
    return {};
}

void ShowCanvas(const Canvas& canvas) {
    SetVesaMode(Mode);
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) PutPixel(x, y, canvas[size_t(y) * Width + x]);
    }
    State.PictureWidth = Width;
    State.PictureHeight = Height;
}

void CountPixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations() * Pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The escape search alone; it must find the lowest colour the canvas lacks.
void SearchCanvas(benchmark::State& state, const Canvas& canvas) {
    ShowCanvas(canvas);
    for (auto _ : state) FindUnusedColour();
    bool used[256] = {};
    for (uint8_t colour : canvas) used[colour] = true;
    const uint16_t lowestUnused = uint16_t(std::find(used, used + 256, false) - used);
    if (State.UnusedColour != lowestUnused) {
        state.SkipWithError("the search found the wrong colours");
    }
    CountPixels(state);
}

// Which walks a run of the encoding benchmark repeats: both, or the encoder alone after a
// search done once beforehand.
enum class Walks { SearchAndEncode, EncodeOnly };

void EncodeCanvas(benchmark::State& state, const Canvas& canvas,
                  Walks walks = Walks::SearchAndEncode) {
    ShowCanvas(canvas);
    const std::string path = "/tmp/munk-encoder-bench-" + std::to_string(getpid()) + ".vrk";

    // The file is created once and written over from its start in every run: the same bytes
    // each time, so the file system only copies them, and the figure is the encoder's.
    if (SysCreatePending(path.c_str(), State.Output) != 0) {
        state.SkipWithError("cannot create the output file");
        return;
    }
    if (walks == Walks::EncodeOnly) FindUnusedColour();
    for (auto _ : state) {
        SysSeekFile(State.Output, 0);
        WriteMagic();
        WriteSize();
        WritePalette();
        if (walks == Walks::SearchAndEncode) FindUnusedColour();
        WriteEscape();
        EncodePlain();
    }
    SysCloseFile(State.Output);
    SysCommitPending();

    std::ifstream written(path, std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(written),
                              std::istreambuf_iterator<char>()};
    unlink(path.c_str());
    if (State.UnusedColour != 0 || ExpandVork(file) != canvas) {
        state.SkipWithError("the encoder wrote a wrong file");
    }
    CountPixels(state);
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

void EncodePhotoNoise(benchmark::State& state) { EncodeCanvas(state, PhotoNoise()); }
void EncodeFlatAreas(benchmark::State& state) { EncodeCanvas(state, FlatAreas()); }
void SearchPhotoNoise(benchmark::State& state) { SearchCanvas(state, PhotoNoise()); }
void SearchFlatAreas(benchmark::State& state) { SearchCanvas(state, FlatAreas()); }
// The argument is the vector path: 0 words, 1 AVX2, 2 AVX-512BW.
void EncodeOnly(benchmark::State& state, const Canvas& canvas) {
    if (!UseVectorPath(VectorPath(state.range(0)))) {
        state.SkipWithError("the processor does not have this path");
        return;
    }
    EncodeCanvas(state, canvas, Walks::EncodeOnly);
}
void EncodeOnlyPhotoNoise(benchmark::State& state) { EncodeOnly(state, PhotoNoise()); }
void EncodeOnlyFlatAreas(benchmark::State& state) { EncodeOnly(state, FlatAreas()); }

}  // namespace

BENCHMARK(EncodePhotoNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeFlatAreas)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchPhotoNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchFlatAreas)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOnlyPhotoNoise)->DenseRange(0, VectorPaths - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOnlyFlatAreas)->DenseRange(0, VectorPaths - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
