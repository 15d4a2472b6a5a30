#!/bin/sh
# Builds the fuzz targets (clang 14: libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for SECONDS: every fuzz/*_fuzz.cpp, or the targets named.
#   tools/run-fuzz.sh SECONDS [TARGET...]
#
# Target T starts from what it found before (build-fuzz/corpus/T/, where it adds what it
# finds), its seeds (fuzz/corpus/T/) and its past findings (fuzz/regressions/T/), with the
# dictionary fuzz/T.dict. Any finding fails the run: a crash, a sanitizer report, a failed
# check, a run longer than FUZZ_TIMEOUT seconds, memory beyond the fuzzer's limit. The input
# is kept as build-fuzz/findings/T/crash-* (or timeout-*, oom-*, leak-*), the log beside it.
# To keep a finding as a test, copy its input to fuzz/regressions/T/ under a name that says
# what it broke; T_replay_test then runs it in the test build.
#
# FUZZ_JOBS: processes per target (default 1); FUZZ_TIMEOUT: seconds one input may take
# (default 60); FUZZ_BUILD: the build directory (default build-fuzz).
set -eu
cd "$(dirname "$0")/.."

usage() {
    echo "usage: tools/run-fuzz.sh SECONDS [TARGET...]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
seconds=$1
shift
case $seconds in '' | *[!0-9]*) usage ;; esac
jobs=${FUZZ_JOBS:-1}
timeout=${FUZZ_TIMEOUT:-60}
build=${FUZZ_BUILD:-build-fuzz}

tools/setup.sh
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUNK_WERROR=ON \
    -DMUNK_FUZZ=ON -DMUNK_TESTS=OFF -DMUNK_DOS=OFF -DMUNK_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j 4 --target munk_fuzzers

if [ $# -eq 0 ]; then
    for source in fuzz/*_fuzz.cpp; do set -- "$@" "$(basename "$source" .cpp)"; done
fi

if [ -x /usr/bin/llvm-symbolizer-14 ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

status=0
for target in "$@"; do
    binary=$build/fuzz/$target
    if [ ! -x "$binary" ]; then
        echo "$target: no such fuzz target (fuzz/$target.cpp)" >&2
        status=1
        continue
    fi
    findings=$build/findings/$target
    corpus=$build/corpus/$target
    log=$build/findings/$target.log
    started=$build/findings/$target.started
    mkdir -p "$findings" "$corpus"
    touch "$started"

    # The fuzzer's arguments; the loop took its list of targets when it began.
    set -- -max_total_time="$seconds" -timeout="$timeout" -max_len=8192 -print_final_stats=1 \
        -artifact_prefix="$findings/"
    [ "$jobs" -gt 1 ] && set -- "$@" -fork="$jobs"
    [ -f "fuzz/$target.dict" ] && set -- "$@" -dict="fuzz/$target.dict"
    set -- "$@" "$corpus"
    [ -d "fuzz/corpus/$target" ] && set -- "$@" "fuzz/corpus/$target"
    [ -d "fuzz/regressions/$target" ] && set -- "$@" "fuzz/regressions/$target"

    echo "== $target: $seconds s, $jobs process(es)"
    code=0
    "$binary" "$@" >"$log" 2>&1 </dev/null || code=$?
    grep -E '^#[0-9]+.*(INITED|DONE)|^stat::' "$log" || true
    grep -E '^#[0-9]+: cov' "$log" | tail -n 1 # the last report of -fork
    new=$(find "$findings" -type f -newer "$started")
    if [ "$code" -ne 0 ] || [ -n "$new" ]; then
        echo "== $target: FINDING (exit code $code); the end of $log:"
        tail -n 60 "$log"
        for file in $new; do echo "kept input: $file"; done
        status=1
    else
        echo "== $target: clean"
    fi
done
exit $status
