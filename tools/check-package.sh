#!/bin/sh
# Builds the Debian packages in a Release build of their own (build-package) and checks
# them: each package's files (munk: both programs, their pages, the documentation and
# MUNK.COM; munk-import: vork's import program in /usr/libexec/munk; munk-desktop: the
# gdk-pixbuf loader, the file type, the thumbnailer and the desktop entry), that munk needs
# nothing of vork import's or of gdk-pixbuf, that each synopsis is the package's own, that every package's Depends, Recommends and Suggests are exactly
# those the README's table of packages lists (names, without versions), and lintian with no
# error and no warning.
# As root with --install it also installs both packages with apt-get, runs both programs and
# vork import from the PATH and removes the packages again, then installs them into a
# minimal Debian root (tools/check-minimal-root.sh).
# usage: tools/check-package.sh [--install]
set -eu
cd "$(dirname "$0")/.."
build=build-package
log=$build.log
echo "building the package in $build (log: $log)"
# The package installs under /usr, and the manual pages name the places they are built for.
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMUNK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr &&
    cmake --build "$build" -j "$(nproc)" &&
    (cd "$build" && rm -f ./*.deb && cpack -G DEB); } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "the package build failed; see $log"
    exit 1
fi

version=$(sed -n 's/^project(munk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
revision=$(sed -n 's/^set(MUNK_DEBIAN_REVISION \([0-9]*\))$/\1/p' packaging.cmake)
architecture=$(dpkg --print-architecture)
deb_of() {
    echo "$build/$1_${version}-${revision}_$architecture.deb"
}
deb=$(deb_of munk)
import_deb=$(deb_of munk-import)
desktop_deb=$(deb_of munk-desktop)

status=0
fail() {
    echo "$*"
    status=1
}

# The files each package must hold.
files_of() {
    case $1 in
    munk)
        echo ./usr/bin/munk ./usr/bin/vork ./usr/share/man/man1/munk.1.gz \
            ./usr/share/man/man1/vork.1.gz ./usr/share/munk/dos/MUNK.COM \
            ./usr/share/doc/munk/changelog.gz
        ;;
    munk-import)
        echo ./usr/libexec/munk/vork-import ./usr/libexec/munk/vork-import-vips.so
        ;;
    munk-desktop)
        echo "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-vork.so" \
            ./usr/share/mime/packages/munk-vork.xml ./usr/share/thumbnailers/munk-vork.thumbnailer \
            ./usr/share/applications/munk-vork-show.desktop
        ;;
    esac
    echo "./usr/share/doc/$1/copyright ./usr/share/doc/$1/changelog.Debian.gz"
}
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
[ -f "$import_deb" ] || { echo "no $import_deb"; exit 1; }
[ -f "$desktop_deb" ] || { echo "no $desktop_deb"; exit 1; }
for file in "$build"/*.deb; do
    package=$(dpkg-deb -f "$file" Package)
    echo "$file:"
    dpkg-deb -f "$file" Package Version Architecture Maintainer Depends Recommends Suggests
    dpkg-deb -c "$file" | awk '{ print $1, $3, $6 }'
    contents=$(dpkg-deb -c "$file")
    for wanted in $(files_of "$package"); do
        echo "$contents" | grep -q " $wanted\$" || fail "$package lacks $wanted"
    done
done
dpkg-deb -c "$deb" | grep -q vork-import && fail "munk holds vork-import"
dpkg-deb -f "$deb" Depends | grep -qE 'libvips|libglib|libsdl2|libchafa|gdk-pixbuf' &&
    fail "munk depends on a library that only vork import, the desktop files or the preview need"
# Each package's synopsis is its own.
[ "$(dpkg-deb -f "$deb" Description | head -n 1)" = "converter of 8-bit PCX pictures to VORK picture files" ] ||
    fail "munk's synopsis is not its own"
[ "$(dpkg-deb -f "$desktop_deb" Description | head -n 1)" = \
    "VORK pictures on the desktop: file type, thumbnails, viewers" ] ||
    fail "munk-desktop's synopsis is not its own"

# The README's table of packages, one row a package: | `NAME` | what it holds | Depends |
# Recommends | Suggests |, an alternative written \| there. A field's names, sorted, without
# versions.
names() {
    sed -e 's/ *([^)]*)//g' -e 's/`//g' -e 's/¦/|/g' | tr ',' '\n' |
        sed -e 's/^ *//' -e 's/ *$//' | grep -v '^$' | sort | paste -sd, - | sed 's/,/, /g'
}
readme_rows=$(grep '^| `munk[a-z-]*` |' README.md | sed -e 's/\\|/¦/g' -e 's/`//g')
readme_packages=$(echo "$readme_rows" | awk -F'|' '{ gsub(/ /, "", $2); print $2 }')
for file in "$build"/*.deb; do
    package=$(dpkg-deb -f "$file" Package)
    row=$(echo "$readme_rows" | awk -F'|' -v p="$package" '{ n = $2; gsub(/ /, "", n) } n == p')
    [ -n "$row" ] || { fail "the README's table of packages has no row for $package"; continue; }
    column=4
    for field in Depends Recommends Suggests; do
        listed=$(echo "$row" | awk -F'|' -v c=$column '{ print $c }' | names)
        control=$(dpkg-deb -f "$file" "$field" | names)
        [ "$listed" = "$control" ] ||
            fail "$package's $field: the README lists ${listed:-nothing}, the package has ${control:-nothing}"
        column=$((column + 1))
    done
done
for package in $readme_packages; do
    [ -f "$(deb_of "$package")" ] || fail "the README lists $package, which the build does not make"
done

zcat_page() { dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$1.gz" | zcat; }
zcat_page vork.1 | grep -q '/usr/libexec/munk/vork\\-import' ||
    fail "man vork does not name /usr/libexec/munk/vork-import"

# lintian's own notice about running as root is no finding; every error and warning is.
if command -v lintian >/dev/null; then
    findings=$(lintian "$build"/*.deb 2>&1 | grep -v '^running with root privileges' || true)
    echo "lintian: ${findings:-no findings}"
    echo "$findings" | grep -qE '^[EW]: ' && fail "lintian finds errors or warnings"
else
    fail "lintian is not installed (tools/setup.sh installs it)"
fi

# The page: in the package, where the build made it, and opened in chromium from where the
# package installs it.
page_built() {
    [ -f "$build/web/munk.html" ]
}
check_page_in_package() {
    page_built || return 0
    dpkg-deb -c "$deb" | grep -q " ./usr/share/munk/munk.html\$" || fail "munk lacks ./usr/share/munk/munk.html"
}
check_installed_page() {
    page_built || return 0
    tools/open-page.sh /usr/share/munk/munk.html || fail "the installed page does not open"
}
check_page_in_package

if [ "${1:-}" = --install ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" "./$import_deb" >>"$log" 2>&1 ||
        { tail -n 20 "$log"; fail "apt-get install of both packages failed"; }
    check_installed_page
    [ "$(cd / && vork --version)" = "vork (munk) $version" ] || fail "vork does not run from the PATH"
    [ "$(cd / && vork import --version)" = "vork (munk) $version" ] ||
        fail "vork import does not run /usr/libexec/munk/vork-import"
    [ "$(cd / && munk --version)" = "munk $version" ] || fail "munk --version does not say $version"
    (cd / && munk </dev/null | grep -q "use: MUNK c/p") || fail "munk does not run from the PATH"
    [ "$(command -v munk)" = /usr/bin/munk ] || fail "munk on the PATH is not /usr/bin/munk"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq munk munk-import >>"$log" 2>&1 ||
        fail "apt-get remove munk munk-import failed"
    [ $status -eq 0 ] && echo "installed with apt-get; munk and vork ran from the PATH; removed again"
    picture=$build/example.pcx
    "$build/tools/mandelbrot" | ppmtopcx -8bit >"$picture" 2>/dev/null
    tools/check-minimal-root.sh "$deb" "$import_deb" "$picture" "$version" "$desktop_deb" ||
        fail "the packages failed in a minimal root"
fi
[ $status -eq 0 ] && echo "packages checked"
exit $status
