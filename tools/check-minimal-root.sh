#!/bin/sh
# Installs a package of munk into a minimal Debian root, as a user of a bare Debian system
# would: debootstrap --variant=minbase of this machine's release from Debian's archive, then
# apt-get install --no-install-recommends of the package. There both programs run (a
# conversion, vork info and a PNG export of what it wrote), and man munk renders without a
# warning once man-db is installed. As root; the root goes again at the end.
# usage: tools/check-minimal-root.sh PACKAGE.deb PICTURE.pcx VERSION
# MUNK_DEBIAN_MIRROR overrides the archive (default http://deb.debian.org/debian).
set -eu
deb=$1
picture=$2
version=$3
mirror=${MUNK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
[ "$(id -u)" -eq 0 ] || { echo "check-minimal-root.sh runs as root (debootstrap, chroot)"; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/munk-root-XXXXXX")
log=$root.log
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
status=0
fail() {
    echo "$*"
    status=1
}
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

echo "minimal Debian root: debootstrap --variant=minbase $suite from $mirror (log: $log)"
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log"
    echo "debootstrap failed; see $log"
    exit 1
fi
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/munk.deb"
cp "$picture" "$root/tmp/picture.pcx"
if ! { in_root apt-get update -qq && in_root apt-get install -y -qq --no-install-recommends \
    /tmp/munk.deb; } >>"$log" 2>&1; then
    tail -n 20 "$log"
    echo "apt-get install --no-install-recommends of the package failed; see $log"
    exit 1
fi
for library in libSDL2-2.0.so.0 libchafa.so.0; do
    in_root sh -c "ldconfig -p | grep -q $library" && fail "$library came with the package"
done

[ "$(in_root munk --version)" = "munk $version" ] || fail "munk --version does not say munk $version"
[ "$(in_root vork --version)" = "vork (munk) $version" ] || fail "vork --version does not say $version"
in_root sh -c 'cd /tmp && munk c picture.pcx picture.vrk </dev/null' >"$root.munk" 2>&1 ||
    fail "munk c failed: $(cat "$root.munk")"
grep -q "Picture width: " "$root.munk" || fail "munk printed no report: $(cat "$root.munk")"
in_root vork info /tmp/picture.vrk | grep -qx "kind: plain" || fail "vork info does not read the picture"
in_root vork export /tmp/picture.vrk /tmp/picture.png || fail "vork export to PNG failed"
rm -f "$root.munk"

# The page where the package put it in the root, opened there by this machine's chromium (the
# root has no browser), when the package holds one.
check_page_in_root() {
    if dpkg-deb -c "$deb" | grep -q ' ./usr/share/munk/munk.html$'; then
        "$(dirname "$0")/open-page.sh" "$root/usr/share/munk/munk.html" || fail "the page in the root does not open"
    fi
}
check_page_in_root

in_root man munk >/dev/null 2>&1 && fail "man ran before man-db was installed"
in_root apt-get install -y -qq --no-install-recommends man-db >>"$log" 2>&1 || fail "man-db did not install"
warnings=$(in_root sh -c 'MANWIDTH=80 man --warnings munk 2>&1 >/dev/null')
[ -z "$warnings" ] || fail "man --warnings munk: $warnings"
in_root sh -c 'MANWIDTH=80 man munk 2>/dev/null' | grep -q "munk $version" || fail "man munk does not render"
in_root sh -c 'MANWIDTH=80 man vork 2>/dev/null' | grep -q "vork info" || fail "man vork does not render"

[ $status -eq 0 ] && echo "in a minimal $suite root: munk and vork ran, man munk rendered" && rm -f "$log"
exit $status
