#!/bin/sh
# Installs the build into a fresh prefix and checks what lands there: both programs, which
# run and tell their version, vork's import program in libexec/munk, which vork import runs
# there and which alone links libvips, both manual pages, which man renders without a warning and
# with every message of munk's exit status on a line of its own, the copyright and the
# changelogs, and MUNK.COM and the page when the build made them.
# usage: check_install.sh BUILD-DIRECTORY VERSION
set -eu
build=$1
version=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/munk-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
status=0
fail() {
    echo "$*"
    status=1
}

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || {
    cat "$prefix.log"
    rm -f "$prefix.log"
    exit 1
}
rm -f "$prefix.log"

for program in munk vork; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
[ "$("$prefix/bin/vork" --version)" = "vork (munk) $version" ] || fail "vork --version does not say $version"
[ -x "$prefix/libexec/munk/vork-import" ] || fail "libexec/munk/vork-import is not installed"
readelf -d "$prefix/bin/vork" | grep -q 'NEEDED.*libvips' && fail "bin/vork links libvips"
readelf -d "$prefix/libexec/munk/vork-import" | grep -q 'NEEDED.*libvips' &&
    fail "libexec/munk/vork-import links libvips"
readelf -d "$prefix/libexec/munk/vork-import-vips.so" | grep -q 'NEEDED.*libvips' ||
    fail "libexec/munk/vork-import-vips.so does not link libvips"
# A 2x1 pixmap, red then blue, through the installed vork import and back out as a PPM.
picture="$prefix/two.ppm"
printf 'P6\n2 1\n255\n\377\0\0\0\0\377' >"$picture"
if "$prefix/bin/vork" import -o "$prefix/two.vrk" "$picture" >"$prefix/import.out" 2>&1; then
    grep -qxF "$picture -> $prefix/two.vrk: 2x1, 2 colours, exact, $(stat -c %s "$prefix/two.vrk") bytes" \
        "$prefix/import.out" || fail "the installed vork import says: $(cat "$prefix/import.out")"
    "$prefix/bin/vork" export --format ppm "$prefix/two.vrk" - | tail -c 6 | od -An -tu1 |
        grep -qx ' *255 *0 *0 *0 *0 *255' || fail "the installed vork import wrote another picture"
else
    fail "the installed vork import fails: $(cat "$prefix/import.out")"
fi
[ "$("$prefix/bin/vork" import --version)" = "vork (munk) $version" ] ||
    fail "vork import --version does not say $version"
# Without its import program, vork import says where it looked last and refuses; unless an
# installed one stands at that place.
rm "$prefix/libexec/munk/vork-import"
installed=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/libexec/munk/vork-import
if [ ! -e "$installed" ]; then
    ended=0
    "$prefix/bin/vork" import -o "$prefix/none.vrk" "$picture" >/dev/null 2>"$prefix/import.err" ||
        ended=$?
    [ "$ended" = 1 ] || fail "vork import without vork-import ends with $ended, not 1"
    [ "$(cat "$prefix/import.err")" = "vork: import: $installed cannot be run: No such file or directory" ] ||
        fail "vork import without vork-import says: $(cat "$prefix/import.err")"
fi
"$prefix/bin/munk" --help </dev/null | grep -q "use: MUNK c/p" || fail "munk --help prints no usage"
[ "$("$prefix/bin/munk" --version)" = "munk $version" ] || fail "munk --version does not say munk $version"
for doc in copyright changelog.gz changelog.Debian.gz; do
    [ -f "$prefix/share/doc/munk/$doc" ] || fail "share/doc/munk/$doc is not installed"
done

for page in munk vork; do
    file="$prefix/share/man/man1/$page.1.gz"
    if [ ! -f "$file" ]; then
        fail "share/man/man1/$page.1.gz is not installed"
        continue
    fi
    # man writes the page to standard output and every complaint of groff to standard error.
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page.1: $warnings"
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "munk $version" || fail "$page.1 does not name version $version"
done

# In munk's exit status, each message stands on its own line, its description under it, never
# run into it.
rendered=$(MANWIDTH=80 man -l "$prefix/share/man/man1/munk.1.gz" 2>/dev/null |
    sed -n '/^EXIT STATUS/,/^FILES/p' | sed 's/^ *//; s/ *$//')
for message in "File not found: pcx-file" "No PCX File!!!" "The picture has no pixels!" \
    "The file must be RLE compressed!" "Only 256 Colour Files are supported..." \
    "vork-file is not a valid name!" "The picture is too large for this display!" \
    "Cannot create vork-file" "Your Picture named uses all 256 Colors!" \
    "Runtime error nnn at oooo:ssss." "^C"; do
    printf '%s\n' "$rendered" | grep -qxF "$message" ||
        fail "munk.1: \"$message\" is not on a line of its own under EXIT STATUS"
done

if [ -f "$build/platform/dos/MUNK.COM" ]; then
    cmp -s "$build/platform/dos/MUNK.COM" "$prefix/share/munk/dos/MUNK.COM" ||
        fail "share/munk/dos/MUNK.COM is not the one built"
fi
# The page, where the build made it, beside MUNK.COM's folder.
if [ -f "$build/web/munk.html" ]; then
    cmp -s "$build/web/munk.html" "$prefix/share/munk/munk.html" ||
        fail "share/munk/munk.html is not the page built"
fi
exit $status
