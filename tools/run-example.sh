#!/bin/sh
# Builds munk and vork and converts the example picture, showing it first (press Enter to
# go on). It installs only what builds and shows them (tools/setup.sh example); a user who
# may not install is told the packages and the command, and nothing is built. One line per
# stage on the screen; the stages' own output goes to build.log, named when a stage fails.
set -eu
cd "$(dirname "$0")/.."
log=build.log
: >"$log"

# stage DESCRIPTION COMMAND...: the line on the screen, the command's output in the log.
stage() {
    echo "$1 ..."
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 20 "$log"
        echo "That failed; the whole log is in $log."
        exit 1
    fi
}

if [ "$(id -u)" -eq 0 ]; then
    stage "Installing the Debian packages that build and show munk and vork, where missing" \
        tools/setup.sh example
else
    # Names what is missing and how to install it, and ends with 1; prints nothing otherwise.
    tools/setup.sh example || exit 1
fi
stage "Configuring the build in build/ (the log goes to $log)" \
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMUNK_TESTS=OFF
stage "Building munk and vork" cmake --build build -j "$(nproc)" --target munk vork mandelbrot
stage "Drawing the example picture, build/mandel.pcx" \
    tools/make_example.sh build/tools/mandelbrot build/mandel.pcx
build/munk c build/mandel.pcx build/mandel.vrk
echo "The VORK file is build/mandel.vrk (the picture was build/mandel.pcx)."
echo "Look at it again with: build/vork show build/mandel.vrk"
