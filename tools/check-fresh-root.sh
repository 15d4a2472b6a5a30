#!/bin/sh
# The README's two commands on a fresh Debian machine, as a new user runs them: a root made
# by debootstrap --variant=minbase of this machine's release from Debian's archive, with
# only git, sudo and the CA certificates added (the machine's own certificate authorities
# too, which its access to the package registries may need), and this tree's HEAD cloned
# into it. There
#   example: a user with sudo runs tools/run-example.sh, which names the packages and the
#            command that installs them; the user runs that command and the script again,
#            which builds munk and vork and converts the example;
#   tests:   root runs tools/run-tests.sh in a clone of its own.
# Each prints its figures: the packages installed, the time, the size of the root, and for
# the tests ctest's closing line and every test that failed or did not run.
# As root; the root goes again at the end (MUNK_KEEP_ROOT=1 keeps it).
# usage: tools/check-fresh-root.sh [example] [tests]      (default: both, in that order)
# MUNK_JOBS: how many jobs build and test at once in the root (default 4).
# MUNK_DEBIAN_MIRROR overrides the archive (default http://deb.debian.org/debian).
set -eu
cd "$(dirname "$0")/.."
stages=${*:-example tests}
jobs=${MUNK_JOBS:-4}
mirror=${MUNK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
commit=$(git rev-parse HEAD)
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-root.sh runs as root (debootstrap, chroot)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/munk-fresh-XXXXXX")
root=$work/root
user=ada

cleanup() {
    for mount in dev/ptmx dev/pts dev/shm sys proc; do
        umount "$root/$mount" 2>/dev/null || umount -l "$root/$mount" 2>/dev/null || true
    done
    if grep -q " $root/" /proc/mounts; then
        echo "something is still mounted in $root; it is left there"
    elif [ "${MUNK_KEEP_ROOT:-}" = 1 ]; then
        echo "the root is kept in $root"
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
as_user() {
    chroot "$root" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i \
        PATH=/usr/local/bin:/usr/bin:/bin HOME="/home/$user" USER="$user" LANG=C.UTF-8 "$@"
}
installed() {
    in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'
}
size() {
    du -sxm "$root" | cut -f1
}
now() {
    date +%s
}
status=0
fail() {
    echo "$*"
    status=1
}

echo "fresh root: debootstrap --variant=minbase $suite from $mirror, $commit cloned into it (logs: $work)"
start=$(now)
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    echo "debootstrap failed; see $work/debootstrap.log"
    exit 1
fi
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
# No service starts in a root that runs none.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
base=$(installed)
if ! { in_root apt-get update -qq &&
    in_root apt-get install -y -qq --no-install-recommends git ca-certificates sudo; } \
    >"$work/base.log" 2>&1; then
    tail -n 20 "$work/base.log"
    echo "git, ca-certificates and sudo did not install; see $work/base.log"
    exit 1
fi
for authority in /usr/local/share/ca-certificates/*.crt; do
    if [ -f "$authority" ]; then cp "$authority" "$root/usr/local/share/ca-certificates/"; fi
done
in_root update-ca-certificates >>"$work/base.log" 2>&1
in_root useradd -m -s /bin/sh "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
ready=$(installed)
echo "made in $(($(now) - start)) s: $base packages, $ready with git, ca-certificates and sudo; $(size) MB"

clone() {
    git clone -q --no-hardlinks . "$root/$1"
    git -C "$root/$1" checkout -q --detach "$commit"
}

for stage in $stages; do
    case $stage in
    example)
        clone "home/$user/munk"
        chroot "$root" chown -R "$user:$user" "/home/$user/munk"
        before=$(installed)
        start=$(now)
        as_user sh -c 'cd ~/munk && tools/run-example.sh' </dev/null >"$work/example-1.log" 2>&1 &&
            fail "as $user, tools/run-example.sh ran without installing anything"
        cat "$work/example-1.log"
        command=$(sed -n 's/^install them with: //p' "$work/example-1.log")
        [ -n "$command" ] || { fail "tools/run-example.sh named no command"; continue; }
        [ ! -e "$root/home/$user/munk/build" ] || fail "tools/run-example.sh built before it could install"
        echo "$user runs: $command (and answers yes)"
        yes | as_user sh -c "$command" >"$work/example-install.log" 2>&1 ||
            { tail -n 20 "$work/example-install.log"; fail "the command failed"; continue; }
        as_user sh -c 'cd ~/munk && tools/run-example.sh' </dev/null >"$work/example-2.log" 2>&1 ||
            fail "tools/run-example.sh failed after the install"
        cat "$work/example-2.log"
        grep -q "^Length of PCX-File: " "$work/example-2.log" || fail "the example was not converted"
        echo "example: $(($(installed) - before)) packages installed, $(($(now) - start)) s, the root $(size) MB"
        ;;
    tests)
        clone root/munk
        before=$(installed)
        start=$(now)
        in_root sh -c "cd /root/munk && MUNK_JOBS=$jobs tools/run-tests.sh" </dev/null \
            >"$work/tests.log" 2>&1 || fail "tools/run-tests.sh failed (log: $work/tests.log)"
        grep -E "tests passed|\((Failed|Skipped|Not Run|Timeout)\)" "$work/tests.log" || true
        echo "tests: $(grep -c '(Skipped)' "$work/tests.log" || true) skipped;" \
            "$(($(installed) - before)) packages installed, $(($(now) - start)) s with -j $jobs," \
            "the root $(size) MB"
        ;;
    *)
        fail "no stage $stage (example, tests)"
        ;;
    esac
done
[ $status -eq 0 ] && echo "in a fresh $suite root: $stages passed"
exit $status
