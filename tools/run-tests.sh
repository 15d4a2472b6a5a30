#!/bin/sh
# Builds munk, MUNK.COM and every test (under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs them all.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUNK_SANITIZE=ON -DMUNK_WERROR=ON >/dev/null
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)"
