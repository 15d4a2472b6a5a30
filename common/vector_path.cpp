#include "common/vector_path.h"

#if MUNK_WIDER_VECTORS
#include <cpuid.h>
#endif

namespace {

bool Chosen = false;
VectorPath InUse = VectorPath::Words;

#if MUNK_WIDER_VECTORS
// The processor has the instructions (CPUID) and the system saves the registers they use
// at a task switch (XCR0: the SSE and AVX halves, and for AVX-512 its mask and upper
// registers too).
VectorPath WidestPath() {
    constexpr uint32_t SavesAvx = 0x06;
    constexpr uint32_t SavesAvx512 = 0xE6;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return VectorPath::Words;
    uint32_t saved = 0, high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return VectorPath::Words;
    if ((b & bit_AVX512BW) != 0 && (saved & SavesAvx512) == SavesAvx512) return VectorPath::Avx512;
    if ((b & bit_AVX2) != 0 && (saved & SavesAvx) == SavesAvx) return VectorPath::Avx2;
    return VectorPath::Words;
}
#else
VectorPath WidestPath() { return VectorPath::Words; }
#endif

// The 64-byte path measured slower than the 32-byte one in both loops on the processor the
// benchmarks ran on (bench/pcx_bench.cpp, bench/encoder_bench.cpp), so AVX2 is the path
// taken wherever the processor has it; AVX-512BW is there to be chosen.
VectorPath FastestPath() {
    const VectorPath widest = WidestPath();
    return widest == VectorPath::Avx512 ? VectorPath::Avx2 : widest;
}

}  // namespace

VectorPath VectorPathInUse() {
    if (!Chosen) {
        InUse = FastestPath();
        Chosen = true;
    }
    return InUse;
}

bool ProcessorHas(VectorPath path) { return uint8_t(path) <= uint8_t(WidestPath()); }

bool UseVectorPath(VectorPath path) {
    if (!ProcessorHas(path)) return false;
    InUse = path;
    Chosen = true;
    return true;
}
