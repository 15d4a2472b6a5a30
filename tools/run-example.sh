#!/bin/sh
# Builds munk and converts the example picture, showing it first (press Enter to go on).
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMUNK_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target munk mandelbrot
tools/make_example.sh build/tools/mandelbrot build/mandel.pcx
build/munk c build/mandel.pcx build/mandel.vrk
