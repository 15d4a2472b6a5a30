#!/bin/sh
# The colour library gives the same bytes whoever compiles it: g++ and clang++ at -O2, the
# build under test (sanitizers included), and clang++ for wasm32-wasi run by node, where
# Debian's wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32
# and nodejs are installed.
#   check_determinism.sh SOURCE_DIR WORK_DIR DIGEST_OF_THIS_BUILD
set -eu
source_dir=$1
work=$2
built=$3
mkdir -p "$work"
here=$source_dir/tests/colour
sources="$here/colour_digest.cpp $(ls "$source_dir"/colour/*.cpp)"
flags="-std=c++20 -O2 -ffp-contract=off -Wall -Wextra -Werror -I$source_dir"

"$built" > "$work/built.txt"
# shellcheck disable=SC2086
g++ $flags $sources -o "$work/digest-gcc"
"$work/digest-gcc" > "$work/gcc.txt"
# shellcheck disable=SC2086
clang++-14 $flags $sources -o "$work/digest-clang"
"$work/digest-clang" > "$work/clang.txt"
compared="gcc.txt clang.txt"

# shellcheck disable=SC2086
if clang++-14 --target=wasm32-wasi $flags -fno-exceptions $sources -o "$work/digest.wasm" \
        2> "$work/wasm-build.txt" && command -v node > /dev/null; then
    node --no-warnings --experimental-wasi-unstable-preview1 "$here/run_wasi.mjs" "$work/digest.wasm" > "$work/wasm.txt"
    compared="$compared wasm.txt"
else
    echo "not compared with wasm32-wasi: its compiler, libraries or node are missing"
    cat "$work/wasm-build.txt"
fi

status=0
for other in $compared; do
    if ! diff -u "$work/built.txt" "$work/$other"; then
        echo "the colour library gives other bytes in $other"
        status=1
    fi
done
[ "$(wc -l < "$work/built.txt")" -eq 21 ] || { echo "the digest is incomplete"; status=1; }
[ $status -eq 0 ] && echo "the same bytes from this build and $compared"
exit $status
