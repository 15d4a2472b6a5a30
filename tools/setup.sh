#!/bin/sh
# Installs what munk's build, tests, fuzz targets and example need from Debian's archive, when
# missing; with "example", only what builds and shows munk and vork (tools/run-example.sh).
# As root it calls apt-get; otherwise it names the packages and the command that installs
# them, and stops.
# usage: tools/setup.sh [example]
set -eu

# The example: the compiler, CMake, libpng, the display libraries' headers (SDL2, chafa),
# libvips for vork import, and netpbm's ppmtopcx, which writes the example picture.
example_packages="build-essential cmake pkg-config libpng-dev libsdl2-dev libchafa-dev
libvips-dev libjpeg62-turbo-dev netpbm
libwebp-dev"

# libsdl2-dev and libchafa-dev give the build the window and the terminal picture; munk
# itself links neither, and loads libsdl2-2.0-0, libchafa0 and libglib2.0-0 (which libchafa0
# needs) only when it shows a picture, so a package of munk recommends them and needs none.
# lld-14, wasi-libc, the wasm32 C++ libraries and nodejs build the colour library for
# wasm32-wasi and run it, for the test that it gives the same bytes there as on the host.
# lintian checks the package, and debootstrap makes the minimal Debian root it is installed in.
# strace counts the writes of a transcript in the tests.
# libvips-dev decodes the pictures of vork import; python3-pil writes some of its tests' pictures.
# libjpeg62-turbo-dev decodes vork import's JPEGs, as libpng-dev its PNGs, without libvips.
# libwebp-dev decodes its still WebPs, also without libvips.
packages="build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
clang-format netpbm imagemagick libsdl2-dev libchafa-dev xvfb xdotool x11-utils tmux dosbox
util-linux python3 g++-multilib libpng-dev hyperfine time man-db dpkg-dev xterm fonts-dejavu-core
clang-14 libclang-rt-14-dev llvm-14 libvips-dev python3-pil
lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 nodejs
lintian debootstrap strace chromium
libjpeg62-turbo-dev
libwebp-dev"
# libgdk-pixbuf-2.0-dev and shared-mime-info build the desktop files (desktop/) and their
# tests, which run gdk-pixbuf-thumbnailer (libgdk-pixbuf2.0-bin) and gio (libglib2.0-bin);
# python3-gi and gir1.2-gtk-3.0 take the GTK window's screenshot; xdg-utils gives xdg-mime.
packages="$packages libgdk-pixbuf-2.0-dev shared-mime-info libgdk-pixbuf2.0-bin libglib2.0-bin
python3-gi gir1.2-gtk-3.0 xdg-utils"
# g++-mingw-w64-x86-64 cross-builds munk.exe for Windows, and wine runs it in its tests;
# libz-mingw-w64-dev is zlib for Windows programs.
packages="$packages g++-mingw-w64-x86-64 wine libz-mingw-w64-dev"
# The page's tests run in Debian's chromium, driven from Node.js with packages that npm
# installs; a machine may have Node.js and npm from elsewhere already.
command -v npm >/dev/null 2>&1 || packages="$packages npm"
[ "${1:-}" = example ] && packages=$example_packages

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "munk needs these Debian packages:$missing"
    echo "install them with: sudo apt-get install --no-install-recommends$missing"
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
