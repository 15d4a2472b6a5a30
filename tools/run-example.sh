#!/bin/sh
# Builds munk and vork and converts the example picture, showing it first (press Enter to
# go on). The build's own output goes to build.log, which is named when the build fails.
set -eu
cd "$(dirname "$0")/.."
log=build.log
: >"$log"
echo "Building munk and vork in build/ (the log goes to $log) ..."
if ! { tools/setup.sh &&
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMUNK_TESTS=OFF &&
    cmake --build build -j "$(nproc)" --target munk vork mandelbrot &&
    tools/make_example.sh build/tools/mandelbrot build/mandel.pcx; } >>"$log" 2>&1; then
    tail -n 20 "$log"
    echo "The build failed; the whole log is in $log."
    exit 1
fi
build/munk c build/mandel.pcx build/mandel.vrk
echo "The VORK file is build/mandel.vrk (the picture was build/mandel.pcx)."
echo "Look at it again with: build/vork show build/mandel.vrk"
