#!/bin/sh
# Installs what munk's build, tests, fuzz targets and example need from Debian's archive, when
# missing.
# As root it calls apt-get; otherwise it names the packages to install and stops.
set -eu

# libsdl2-dev and libchafa-dev give the build the window and the terminal picture; munk
# itself links neither, and loads libsdl2-2.0-0, libchafa0 and libglib2.0-0 (which libchafa0
# needs) only when it shows a picture, so a package of munk recommends them and needs none.
packages="build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
clang-format netpbm imagemagick libsdl2-dev libchafa-dev xvfb xdotool x11-utils tmux dosbox
util-linux python3 g++-multilib libpng-dev hyperfine time man-db dpkg-dev xterm fonts-dejavu-core
clang-14 libclang-rt-14-dev llvm-14"
# The page: clang's wasm32 target with wasm-ld, the C and C++ libraries for wasm32-wasi; its
# tests run in Debian's chromium, driven from Node.js, which a machine may have from
# elsewhere already.
packages="$packages lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
libclang-rt-14-dev-wasm32 chromium"
command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "munk needs these Debian packages:$missing"
    echo "install them with: sudo apt-get install$missing"
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
