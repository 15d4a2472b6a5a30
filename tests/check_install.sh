#!/bin/sh
# Installs the build into a fresh prefix and checks what lands there: both programs, which
# run and tell their version, both manual pages, which man renders without a warning, and
# MUNK.COM when the build made it.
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

if [ -f "$build/platform/dos/MUNK.COM" ]; then
    cmp -s "$build/platform/dos/MUNK.COM" "$prefix/share/munk/dos/MUNK.COM" ||
        fail "share/munk/dos/MUNK.COM is not the one built"
fi
exit $status
