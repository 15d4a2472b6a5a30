#!/bin/sh
# How much of munk's code a fuzz target's inputs reach: builds the fuzz targets with clang's
# source-based coverage in build-fuzz-cov, runs every input once (what tools/run-fuzz.sh
# found, in build-fuzz/corpus/T/, the seeds in fuzz/corpus/T/, the past findings in
# fuzz/regressions/T/) and reports the regions, functions and lines that ran, of the core and
# of the host platform, each with its total.
#   tools/fuzz-coverage.sh [TARGET...]
#
# FUZZ_BUILD: the build directory of tools/run-fuzz.sh (default build-fuzz).
set -eu
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
coverage="build-fuzz-cov"

tools/setup.sh
cmake -S . -B "$coverage" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUNK_WERROR=ON \
    -DMUNK_FUZZ=ON -DMUNK_FUZZ_COVERAGE=ON -DMUNK_TESTS=OFF -DMUNK_DOS=OFF \
    -DMUNK_BENCHMARKS=OFF >/dev/null
cmake --build "$coverage" -j 4 --target munk_fuzzers

if [ $# -eq 0 ]; then
    for source in fuzz/*_fuzz.cpp; do set -- "$@" "$(basename "$source" .cpp)"; done
fi

here=$(pwd)
for target in "$@"; do
    inputs=""
    for dir in "$build/corpus/$target" "fuzz/corpus/$target" "fuzz/regressions/$target"; do
        [ -d "$dir" ] && inputs="$inputs $dir"
    done
    profile=$coverage/$target
    rm -f "$profile.profraw"
    # shellcheck disable=SC2086
    LLVM_PROFILE_FILE="$profile.profraw" "$coverage/fuzz/$target" -runs=0 $inputs \
        >"$profile.log" 2>&1 </dev/null
    llvm-profdata-14 merge -sparse "$profile.profraw" -o "$profile.profdata"
    echo "== $target:$inputs"
    grep -E '^#[0-9]+.*INITED' "$profile.log" || true
    for part in "driver encoding pcx video reader common" "platform/host"; do
        dirs=""
        for dir in $part; do dirs="$dirs $here/$dir"; done
        # shellcheck disable=SC2086
        llvm-cov-14 report "$coverage/fuzz/$target" -instr-profile="$profile.profdata" $dirs
    done
done
