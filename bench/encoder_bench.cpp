// The escape search and the plain encoder together over a 1280x1024 canvas in mode 107h, as
// the conversion runs them: one canvas of photo-like noise (mostly literals) and one of flat
// areas (mostly long triples), each written to a file in /tmp. After the runs the file is
// expanded apart from the encoder and compared with the canvas, so a fast wrong encoder
// cannot pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "encoding/conversion_state.h"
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

// Expands the stream of a VORK file written by the encoder; empty when it does not parse.
Canvas ExpandVork(const std::vector<uint8_t>& file) {
    Canvas pixels;
    if (file.size() < VorkFixedBytes) return {};
    uint8_t escape = file[VorkFixedBytes - 2];
    std::vector<uint8_t> stream;
    for (size_t at = VorkFixedBytes; at + 2 <= file.size();) {
        size_t length = size_t(file[at] | file[at + 1] << 8);
        at += 2;
        if (at + length > file.size()) return {};
        stream.insert(stream.end(), file.begin() + long(at), file.begin() + long(at + length));
        at += length;
    }
    for (size_t i = 0; i < stream.size();) {
        if (stream[i] != escape) {
            pixels.push_back(stream[i++]);
        } else if (pixels.size() == size_t(Pixels)) {
            bool ends = i + 2 == stream.size() && stream[i + 1] == StreamEndByte;
            return ends ? pixels : Canvas{};
        } else if (i + 3 <= stream.size()) {
            pixels.insert(pixels.end(), stream[i + 1], stream[i + 2]);
            i += 3;
        } else {
            return {};
        }
    }
    return {};
}

void EncodeCanvas(benchmark::State& state, const Canvas& canvas) {
    SetVesaMode(Mode);
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) PutPixel(x, y, canvas[size_t(y) * Width + x]);
    }
    State.PictureWidth = Width;
    State.PictureHeight = Height;
    const std::string path = "/tmp/munk-encoder-bench-" + std::to_string(getpid()) + ".vrk";

    // The file is created once and written over from its start in every run: the same bytes
    // each time, so the file system only copies them, and the figure is the encoder's.
    if (SysCreateFile(path.c_str(), State.Output) != 0) {
        state.SkipWithError("cannot create the output file");
        return;
    }
    for (auto _ : state) {
        SysSeekFile(State.Output, 0);
        WriteMagic();
        WriteSize();
        WritePalette();
        FindUnusedColour();
        WriteEscape();
        EncodePlain();
    }
    SysCloseFile(State.Output);

    std::ifstream written(path, std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(written),
                              std::istreambuf_iterator<char>()};
    SysDeleteFile(path.c_str());
    if (State.UnusedColour != 0 || ExpandVork(file) != canvas) {
        state.SkipWithError("the encoder wrote a wrong file");
    }
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations() * Pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EncodePhotoNoise(benchmark::State& state) { EncodeCanvas(state, PhotoNoise()); }
void EncodeFlatAreas(benchmark::State& state) { EncodeCanvas(state, FlatAreas()); }

}  // namespace

BENCHMARK(EncodePhotoNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeFlatAreas)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
