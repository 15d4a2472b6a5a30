// Pixel walks over a 1280x1024 canvas in mode 107h, in the order the decoder writes and the
// encoder reads: row by row, rising addresses. Each walk checks what it moved, so a fast
// wrong frame buffer cannot pass.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "video/frame_buffer.h"

namespace {

constexpr uint16_t Mode = 0x107;
constexpr uint16_t Width = 1280;
constexpr uint16_t Height = 1024;
constexpr int64_t Pixels = int64_t(Width) * Height;

uint8_t Pattern(uint16_t x, uint16_t y) { return uint8_t(x + y * 3); }

// The byte sum of the pattern over the canvas, walked apart from the frame buffer.
uint64_t PatternSum() {
    uint64_t sum = 0;
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) sum += Pattern(x, y);
    }
    return sum;
}

void FillCanvas() {
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) PutPixel(x, y, Pattern(x, y));
    }
}

void GetPixelWalk(benchmark::State& state) {
    SetVesaMode(Mode);
    FillCanvas();
    const uint64_t expected = PatternSum();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint16_t y = 0; y < Height; ++y) {
            for (uint16_t x = 0; x < Width; ++x) sum += GetPixel(x, y);
        }
        benchmark::DoNotOptimize(sum);
        if (sum != expected) state.SkipWithError("GetPixel read back the wrong pixels");
    }
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations() * Pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PutPixelWalk(benchmark::State& state) {
    SetVesaMode(Mode);
    uint8_t round = 0;
    for (auto _ : state) {
        for (uint16_t y = 0; y < Height; ++y) {
            for (uint16_t x = 0; x < Width; ++x) PutPixel(x, y, uint8_t(Pattern(x, y) + round));
        }
        benchmark::ClobberMemory();
        ++round;
    }
    // The last round's pixels must be in place.
    --round;
    uint64_t wrong = 0;
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x)
            wrong += GetPixel(x, y) != uint8_t(Pattern(x, y) + round);
    }
    if (wrong != 0) state.SkipWithError("PutPixel left the wrong pixels");
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations() * Pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(GetPixelWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(PutPixelWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
