#!/bin/sh
# Builds the Debian package in a Release build of its own (build-package) and checks it: its
# name, the programs, pages and MUNK.COM in it, Depends computed from the libraries the
# programs link, the display libraries recommended. As root with --install it also installs
# the package with apt-get, runs both programs from the PATH and removes the package again.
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
deb="$build/munk_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
echo "$deb:"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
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
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/munk ./usr/bin/vork ./usr/share/man/man1/munk.1.gz \
    ./usr/share/man/man1/vork.1.gz ./usr/share/munk/dos/MUNK.COM; do
    echo "$contents" | grep -q " $file\$" || fail "the package lacks $file"
done

if [ "${1:-}" = --install ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >>"$log" 2>&1 ||
        { tail -n 20 "$log"; fail "apt-get install ./$deb failed"; }
    [ "$(cd / && vork --version)" = "vork (munk) $version" ] || fail "vork does not run from the PATH"
    (cd / && munk </dev/null | grep -q "use: MUNK c/p") || fail "munk does not run from the PATH"
    [ "$(command -v munk)" = /usr/bin/munk ] || fail "munk on the PATH is not /usr/bin/munk"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq munk >>"$log" 2>&1 || fail "apt-get remove munk failed"
    [ $status -eq 0 ] && echo "installed with apt-get; munk and vork ran from the PATH; removed again"
fi
[ $status -eq 0 ] && echo "package checked"
exit $status
