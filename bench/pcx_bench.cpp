// Decoding a 1280x1024 photo-like PCX onto the screen of mode 107h, as the conversion does it
// with LoadPcx. Two photo-like pictures: a smooth grey gradient with grain (neighbours often
// differ by a level or two, now and then a short run), and smooth colours dithered into a
// 6x7x6 colour cube, as a photo reduced to 256 colours looks. Each file is made here, in
// /tmp, from a picture held apart from the screen; after the runs every pixel on the screen
// and the palette are compared with that picture, so a fast wrong decoder cannot pass.
// Beside each decode, the reading of the same file without painting: its header, its blocks
// of 2048 bytes and its palette trailer, through the same file calls. That part of a decode's
// time is the file's, and decoding cannot go below it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "common/conversion_state.h"
#include "common/files.h"
#include "common/vector_path.h"
#include "pcx/pcx.h"
#include "tests/support/pcx_builder.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t Mode = 0x107;
constexpr uint16_t Width = 1280;
constexpr uint16_t Height = 1024;
constexpr int64_t Pixels = int64_t(Width) * Height;

struct Picture {
    Bytes Pixels;
    Bytes Levels;  // 768 8-bit palette levels
};

// A quarter of the pixels lie from C0h up, where even a single pixel takes a count byte.
Picture GrainyGradient() {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> grain(0, 3);
    Picture picture;
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            picture.Pixels.push_back(uint8_t(x / 5 + y / 4 + grain(random)));
        }
    }
    for (int i = 0; i < 256; ++i) picture.Levels.insert(picture.Levels.end(), 3, uint8_t(i));
    return picture;
}

// Three slow waves for red, green and blue, each quantized with a 4x4 ordered dither to 6,
// 7 and 6 levels: colour index red * 42 + green * 6 + blue.
Picture DitheredPhoto() {
    constexpr int Levels[3] = {6, 7, 6};
    constexpr int Dither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Picture picture;
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            double waves[3] = {std::sin(x / 97.0 + y / 151.0), std::sin(x / 61.0 - y / 89.0 + 1),
                               std::sin((x + y) / 113.0 + 2)};
            double threshold = (Dither[y % 4][x % 4] + 0.5) / 16;
            int index = 0;
            for (int c = 0; c < 3; ++c) {
                int level = int((0.5 + 0.5 * waves[c]) * (Levels[c] - 1) + threshold);
                index = index * Levels[c] + (level < Levels[c] ? level : Levels[c] - 1);
            }
            picture.Pixels.push_back(uint8_t(index));
        }
    }
    for (int r = 0; r < Levels[0]; ++r) {
        for (int g = 0; g < Levels[1]; ++g) {
            for (int b = 0; b < Levels[2]; ++b) {
                for (int level : {r * 255 / 5, g * 255 / 6, b * 255 / 5}) {
                    picture.Levels.push_back(uint8_t(level));
                }
            }
        }
    }
    picture.Levels.resize(PaletteBytes, 0);
    return picture;
}

std::string WritePcx(const Picture& picture) {
    char path[] = "/tmp/munk-pcx-bench-XXXXXX";
    int fd = mkstemp(path);
    Bytes file = MakePicturePcx(picture.Pixels, Width, Height, picture.Levels);
    bool written = fd >= 0 && write(fd, file.data(), file.size()) == ssize_t(file.size());
    if (fd >= 0) close(fd);
    return written ? path : "";
}

bool ScreenHolds(const Picture& picture) {
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            if (GetPixel(x, y) != picture.Pixels[size_t(y) * Width + x]) return false;
        }
    }
    for (int i = 0; i < PaletteBytes; ++i) {
        if (State.Palette[i] != picture.Levels[i] >> 2) return false;
    }
    return true;
}

// The argument is the vector path: 0 words, 1 AVX2, 2 AVX-512BW.
void DecodePhoto(benchmark::State& state, Picture (*make)()) {
    if (!UseVectorPath(VectorPath(state.range(0)))) {
        state.SkipWithError("the processor does not have this path");
        return;
    }
    const Picture picture = make();
    const std::string path = WritePcx(picture);
    if (path.empty()) {
        state.SkipWithError("cannot write the PCX file");
        return;
    }
    SetVesaMode(Mode);
    for (auto _ : state) {
        LoadPcx(path.c_str(), LoadIntoCard);
        benchmark::ClobberMemory();
    }
    if (PcxStatus != PcxDecoded || !ScreenHolds(picture)) {
        state.SkipWithError("the screen does not hold the picture");
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations() * Pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every byte of the file must come in, and the trailer once more.
void ReadWithoutPainting(benchmark::State& state, Picture (*make)()) {
    constexpr uint16_t BlockBytes = 2048;
    static uint8_t block[BlockBytes];
    const Picture picture = make();
    const std::string path = WritePcx(picture);
    if (path.empty()) {
        state.SkipWithError("cannot write the PCX file");
        return;
    }
    uint32_t size = 0;
    uint32_t total = 0;
    for (auto _ : state) {
        FileHandle file = OpenForReading(path.c_str(), SitePcxHeader);
        total = ReadBlock(file, block, PcxHeaderBytes, SitePcxHeader);
        for (uint16_t got = 1; got != 0; total += got) {
            got = ReadBlock(file, block, BlockBytes, SitePcxPixels);
        }
        size = MeasureFile(file, SitePcxPalette);
        SeekFile(file, size - PcxPaletteTrailerBytes, SitePcxPalette);
        total += ReadBlock(file, block, PcxPaletteTrailerBytes, SitePcxPalette);
        CloseFile(file, SitePcxClose);
        benchmark::DoNotOptimize(block);
    }
    if (total != size + PcxPaletteTrailerBytes) {
        state.SkipWithError("bytes of the file went missing");
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations() * Pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(DecodePhoto, GrainyGradient, GrainyGradient)
    ->DenseRange(0, VectorPaths - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePhoto, DitheredPhoto, DitheredPhoto)
    ->DenseRange(0, VectorPaths - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadWithoutPainting, GrainyGradient, GrainyGradient)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadWithoutPainting, DitheredPhoto, DitheredPhoto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
