#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed time on a corpus that starts from seeds
# made by the project's own writers. A crash, a sanitizer report, a leak or a hang fails the run.
#
#   bash scripts/fuzz.sh [seconds per target] [parallel jobs per target]
#
# CMAKE_BUILD_PARALLEL_LEVEL, when set, bounds the build's parallel jobs (default: every core).
#
# The seeds come from the ordinary build folder `build` (configured by scripts/test.sh or by
# hand); the targets are built in `build-fuzz`. Corpora grow in build-fuzz/corpus/, so a later run
# starts from what an earlier one found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
jobs="${2:-1}"
cxx="${TORVIK_FUZZ_CXX:-clang++-16}"
cc="${cxx/clang++/clang}"

build_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --build build --target torvik-fuzz-seeds -j "$build_jobs"
# Only what the targets link is built. -O1 with line tables: quicker to build than -O2 -g under
# the sanitizers, and reports still name file and line; asserts stay on.
CC="$cc" CXX="$cxx" cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DTORVIK_FUZZ=ON -DTORVIK_BUILD_TESTS=OFF -DTORVIK_BUILD_BENCH=OFF -DTORVIK_DATA_TOOLS=OFF
cmake --build build-fuzz --target torvik-fuzz -j "$build_jobs"

corpus=build-fuzz/corpus
seeds=build-fuzz/seeds
rm -rf "$seeds"
./build/fuzz/torvik-fuzz-seeds "$seeds"
mkdir -p "$seeds/leveldb"
"$(find build-fuzz -name imecore_import_fuzz_seeds -type f | head -n 1)" "$seeds/leveldb"

declare -A binary=()
for target in "$seeds"/*/; do
  name=$(basename "$target")
  binary[$name]=build-fuzz/fuzz/torvik_fuzz_$name
done
binary[leveldb]=$(find build-fuzz -name imecore_import_fuzz -type f | head -n 1)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=build-fuzz/logs
mkdir -p "$log"
failed=0
shopt -s nullglob
for name in $(printf '%s\n' "${!binary[@]}" | sort); do
  mkdir -p "$corpus/$name"
  cp -n "$seeds/$name"/* "$corpus/$name"/ 2>/dev/null || true
  artifacts="build-fuzz/artifacts/$name/"
  mkdir -p "$artifacts"
  parallel=()
  if ((jobs > 1)); then parallel=(-jobs="$jobs" -workers="$jobs"); fi
  rm -f "$log/$name".*
  # Each input gets at most 10 s and 2 GiB; a slower or larger one is reported as a finding.
  status=0
  "${binary[$name]}" "$corpus/$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$artifacts" "${parallel[@]}" \
    -print_final_stats=1 >"$log/$name.log" 2>&1 || status=$?
  # Parallel jobs write their own logs into the current folder (the main log repeats them); they
  # are kept beside it, and the runs are counted from them.
  for worker in fuzz-*.log; do mv "$worker" "$log/$name.$worker"; done
  logs=("$log/$name".fuzz-*.log)
  ((${#logs[@]} > 0)) || logs=("$log/$name.log")
  runs=$(cat "${logs[@]}" | { grep -o 'stat::number_of_executed_units: *[0-9]*' || true; } |
           awk '{ s += $2 } END { print s + 0 }')
  if ((status == 0)); then
    echo "fuzz $name: $runs runs in ${seconds} s, 0 crashes"
  else
    echo "fuzz $name: FAILED after $runs runs, see $log/$name.* and $artifacts" >&2
    tail -n 40 "${logs[@]}" >&2
    failed=1
  fi
done
exit "$failed"
