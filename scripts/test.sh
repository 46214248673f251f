#!/usr/bin/env bash
# Builds and runs every test: once in the normal build with warnings as errors, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (the crash-kill test, label crashkill, among
# them); then runs every fuzz target for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache (when CMake finds it) shares compiler outputs between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

bash scripts/deps.sh build data programs
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVIK_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -E '^desktop_'
# Each desktop test runs a whole X server, session bus, fcitx5 and its programs and waits on real
# windows: two at a time keep them from starving each other on a loaded machine. A desktop test
# that fails is run once more: on a loaded machine a window manager or toolkit has more than once
# lost one gesture of a test that passes in hundreds of runs, and its output (printed either way)
# keeps such a loss visible.
ctest --test-dir build --output-on-failure -j 2 -R '^desktop_' --repeat until-pass:2

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVIK_SANITIZE=ON \
  -DTORVIK_WERROR=ON -DTORVIK_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Ten seconds per reader keep CI well inside its limit; longer runs: bash scripts/fuzz.sh 600 4.
bash scripts/fuzz.sh "${TORVIK_FUZZ_SECONDS:-10}"
