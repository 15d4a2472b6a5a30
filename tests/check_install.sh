#!/bin/sh
# Installs the build into a fresh prefix and checks what lands there: both programs, which
# run and tell their version, both manual pages, which man renders without a warning and
# with every message of munk's exit status on a line of its own, the copyright and the
# changelogs, and MUNK.COM when the build made it.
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
exit $status
