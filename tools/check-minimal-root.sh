#!/bin/sh
# Installs the packages of munk into a minimal Debian root, as a user of a bare Debian system
# would: debootstrap --variant=minbase of this machine's release from Debian's archive, then
# apt-get install --no-install-recommends of munk alone, which must pull in fewer than 20
# packages (it prints how many). There both programs run (a conversion, vork info and a PNG
# export of what it wrote), vork import names the program it lacks, and man munk renders
# without a warning once man-db is installed. Then munk-import, whose packages it counts too,
# and vork import converts the PNG into a VORK file that vork reads. As root; the root goes
# again at the end.
# With DESKTOP.deb (munk-desktop) it then installs that package, makes a thumbnail of a VORK
# file with the command of the installed thumbnailer entry, and removes the package again:
# Debian's triggers must have put the type into the loader cache and the MIME database and
# taken it out again.
# usage: tools/check-minimal-root.sh MUNK.deb MUNK-IMPORT.deb PICTURE.pcx VERSION [DESKTOP.deb]
# MUNK_DEBIAN_MIRROR overrides the archive (default http://deb.debian.org/debian).
set -eu
deb=$1
import_deb=$2
picture=$3
version=$4
desktop_deb=${5:-}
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

# ---- munk-desktop ----
# Installed beside munk, with gdk-pixbuf-thumbnailer (which it recommends): a thumbnail of
# the converted picture by the thumbnailer entry's own command, %s %u %o filled in as a file
# manager fills them. Removed again: no VORK type in loaders.cache or the MIME database.
desktop_loaders_cache=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null ||
    echo x86_64-linux-gnu)/gdk-pixbuf-2.0/2.10.0/loaders.cache
check_desktop_package() {
    cp "$desktop_deb" "$root/tmp/munk-desktop.deb"
    if ! in_root apt-get install -y -qq --no-install-recommends /tmp/munk-desktop.deb \
        libgdk-pixbuf2.0-bin >>"$log" 2>&1; then
        tail -n 20 "$log"
        fail "apt-get install of munk-desktop failed; see $log"
        return
    fi
    in_root grep -q '"image/x-vork"' "$desktop_loaders_cache" || fail "loaders.cache lacks image/x-vork"
    [ -f "$root/usr/share/mime/image/x-vork.xml" ] || fail "the MIME database lacks image/x-vork"
    command=$(sed -n 's/^Exec=//p' "$root/usr/share/thumbnailers/munk-vork.thumbnailer")
    command=$(echo "$command" | sed 's|%s|128|; s|%u|file:///tmp/picture.vrk|; s|%o|/tmp/thumbnail.png|')
    in_root sh -c "$command" >>"$log" 2>&1 || fail "the thumbnailer entry's command failed: $command"
    # A PNG of 128 pixels across: its signature, and the width in its header.
    header=$(od -An -tx1 -N20 "$root/tmp/thumbnail.png" 2>/dev/null | tr -d ' \n')
    [ "$header" = "89504e470d0a1a0a0000000d4948445200000080" ] ||
        fail "no thumbnail 128 pixels wide: $header"
    in_root apt-get remove -y -qq munk-desktop >>"$log" 2>&1 || fail "apt-get remove munk-desktop failed"
    in_root grep -q 'vork' "$desktop_loaders_cache" && fail "loaders.cache still names the loader"
    grep -rqs 'x-vork' "$root/usr/share/mime" && fail "the MIME database still knows image/x-vork"
    [ $status -eq 0 ] && echo "munk-desktop: installed, a thumbnail made by its entry's command, removed"
    return 0
}

echo "minimal Debian root: debootstrap --variant=minbase $suite from $mirror (log: $log)"
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log"
    echo "debootstrap failed; see $log"
    exit 1
fi
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/munk.deb"
cp "$import_deb" "$root/tmp/munk-import.deb"
cp "$picture" "$root/tmp/picture.pcx"
installed() {
    in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'
}
# install_package NAME FILE: apt-get install --no-install-recommends of the package file,
# and the count of the packages it pulled in besides.
install_package() {
    before=$(installed)
    if ! in_root apt-get install -y -qq --no-install-recommends "$2" >>"$log" 2>&1; then
        tail -n 20 "$log"
        echo "apt-get install --no-install-recommends of $1 failed; see $log"
        exit 1
    fi
    pulled=$(($(installed) - before - 1))
    echo "$1 pulled in $pulled packages"
}
in_root apt-get update -qq >>"$log" 2>&1 || { tail -n 20 "$log"; echo "apt-get update failed"; exit 1; }
install_package munk /tmp/munk.deb
[ "$pulled" -lt 20 ] || fail "munk alone pulled in $pulled packages, not fewer than 20"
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
in_root vork import -o /tmp/imported.vrk /tmp/picture.png >"$root.munk" 2>&1 &&
    fail "vork import ran without munk-import"
grep -q "vork-import cannot be run" "$root.munk" || fail "vork import without munk-import: $(cat "$root.munk")"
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

install_package munk-import /tmp/munk-import.deb
in_root vork import -o /tmp/imported.vrk /tmp/picture.png >"$root.munk" 2>&1 ||
    fail "vork import failed: $(cat "$root.munk")"
grep -q "^/tmp/picture.png -> /tmp/imported.vrk: " "$root.munk" || fail "vork import said: $(cat "$root.munk")"
in_root vork info /tmp/imported.vrk | grep -qx "kind: plain" || fail "vork info does not read the import"
rm -f "$root.munk"

[ -n "$desktop_deb" ] && check_desktop_package

[ $status -eq 0 ] && echo "in a minimal $suite root: munk and vork ran, man munk rendered, vork import ran" && rm -f "$log"
exit $status
