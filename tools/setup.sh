#!/bin/sh
# Installs what munk's build, tests, fuzz targets and example need from Debian's archive, when
# missing.
# As root it calls apt-get; otherwise it names the packages to install and stops.
set -eu

# libsdl2-dev and libchafa-dev give the build the window and the terminal picture; munk
# itself links neither, and loads libsdl2-2.0-0, libchafa0 and libglib2.0-0 (which libchafa0
# needs) only when it shows a picture, so a package of munk recommends them and needs none.
# lld-14, wasi-libc, the wasm32 C++ libraries and nodejs build the colour library for
# wasm32-wasi and run it, for the test that it gives the same bytes there as on the host.
# lintian checks the package, and debootstrap makes the minimal Debian root it is installed in.
# strace counts the writes of a transcript in the tests.
# libvips-dev decodes the pictures of vork import; python3-pil writes some of its tests' pictures.
packages="build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
clang-format netpbm imagemagick libsdl2-dev libchafa-dev xvfb xdotool x11-utils tmux dosbox
util-linux python3 g++-multilib libpng-dev hyperfine time man-db dpkg-dev xterm fonts-dejavu-core
clang-14 libclang-rt-14-dev llvm-14 libvips-dev python3-pil
lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 nodejs
lintian debootstrap strace chromium"
# g++-mingw-w64-x86-64 cross-builds munk.exe for Windows, and wine runs it in its tests;
# libz-mingw-w64-dev is zlib for Windows programs.
packages="$packages g++-mingw-w64-x86-64 wine libz-mingw-w64-dev"
# The page's tests run in Debian's chromium, driven from Node.js with packages that npm
# installs; a machine may have Node.js and npm from elsewhere already.
command -v npm >/dev/null 2>&1 || packages="$packages npm"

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
