#!/bin/sh
# Builds munk, MUNK.COM and every test (under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs them all.
# MUNK_JOBS sets how many jobs build and test at once (default: one per core).
set -eu
cd "$(dirname "$0")/.."
jobs=${MUNK_JOBS:-$(nproc)}
tools/setup.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUNK_SANITIZE=ON -DMUNK_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs"
