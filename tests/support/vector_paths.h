// The vector paths of the hot loops that this processor runs, for tests that run each in
// turn on the same input: EachPathHere lists them, PathName names one for a trace.
#pragma once

#include <string>
#include <vector>

#include "common/vector_path.h"

inline std::vector<VectorPath> EachPathHere() {
    std::vector<VectorPath> paths;
    for (uint8_t path = 0; path < VectorPaths; ++path) {
        if (ProcessorHas(VectorPath(path))) paths.push_back(VectorPath(path));
    }
    return paths;
}

inline std::string PathName(VectorPath path) {
    const char* const names[VectorPaths] = {"8-byte words", "AVX2", "AVX-512BW"};
    return std::string("path ") + names[uint8_t(path)];
}
