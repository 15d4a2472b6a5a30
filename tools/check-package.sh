#!/bin/sh
# Builds the Debian package in a Release build of its own (build-package) and checks it: its
# name, the programs (vork's import program in /usr/libexec/munk), pages, documentation and
# MUNK.COM in it, Depends computed from the libraries the programs link, the display
# libraries recommended, the PCX tools suggested, and lintian with no error and no warning.
# As root with --install it also installs the package with apt-get, runs both programs and
# vork import from the PATH and removes the package again, then installs it into a minimal
# Debian root (tools/check-minimal-root.sh).
# usage: tools/check-package.sh [--install]
set -eu
cd "$(dirname "$0")/.."
build=build-package
log=$build.log
echo "building the package in $build (log: $log)"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMUNK_TESTS=OFF &&
    cmake --build "$build" -j "$(nproc)" &&
    (cd "$build" && rm -f ./*.deb && cpack -G DEB); } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "the package build failed; see $log"
    exit 1
fi

version=$(sed -n 's/^project(munk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
revision=$(sed -n 's/^set(MUNK_DEBIAN_REVISION \([0-9]*\))$/\1/p' packaging.cmake)
deb="$build/munk_${version}-${revision}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
echo "$deb:"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends Recommends Suggests
dpkg-deb -c "$deb" | awk '{ print $1, $3, $6 }'

status=0
fail() {
    echo "$*"
    status=1
}
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libpng16-16 libvips42; do
    echo "$depends" | grep -q "$library" || fail "Depends lacks $library"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for library in libsdl2-2.0-0 libchafa0; do
    echo "$recommends" | grep -q "$library" || fail "Recommends lacks $library"
done
echo "$depends" | grep -qE 'libsdl2|libchafa' && fail "Depends names a display library"
[ "$(dpkg-deb -f "$deb" Suggests)" = "imagemagick | netpbm" ] || fail "Suggests is not imagemagick | netpbm"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/munk ./usr/bin/vork ./usr/libexec/munk/vork-import \
    ./usr/libexec/munk/vork-import-vips.so \
    ./usr/share/man/man1/munk.1.gz ./usr/share/man/man1/vork.1.gz ./usr/share/munk/dos/MUNK.COM \
    ./usr/share/doc/munk/copyright ./usr/share/doc/munk/changelog.gz \
    ./usr/share/doc/munk/changelog.Debian.gz; do
    echo "$contents" | grep -q " $file\$" || fail "the package lacks $file"
done

# lintian's own notice about running as root is no finding; every error and warning is.
if command -v lintian >/dev/null; then
    findings=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    echo "lintian: ${findings:-no findings}"
    echo "$findings" | grep -qE '^[EW]: ' && fail "lintian finds errors or warnings"
else
    fail "lintian is not installed (tools/setup.sh installs it)"
fi

if [ "${1:-}" = --install ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >>"$log" 2>&1 ||
        { tail -n 20 "$log"; fail "apt-get install ./$deb failed"; }
    [ "$(cd / && vork --version)" = "vork (munk) $version" ] || fail "vork does not run from the PATH"
    [ "$(cd / && vork import --version)" = "vork (munk) $version" ] ||
        fail "vork import does not run /usr/libexec/munk/vork-import"
    [ "$(cd / && munk --version)" = "munk $version" ] || fail "munk --version does not say $version"
    (cd / && munk </dev/null | grep -q "use: MUNK c/p") || fail "munk does not run from the PATH"
    [ "$(command -v munk)" = /usr/bin/munk ] || fail "munk on the PATH is not /usr/bin/munk"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq munk >>"$log" 2>&1 || fail "apt-get remove munk failed"
    [ $status -eq 0 ] && echo "installed with apt-get; munk and vork ran from the PATH; removed again"
    picture=$build/example.pcx
    "$build/tools/mandelbrot" | ppmtopcx -8bit >"$picture" 2>/dev/null
    tools/check-minimal-root.sh "$deb" "$picture" "$version" || fail "the package failed in a minimal root"
fi
[ $status -eq 0 ] && echo "package checked"
exit $status
