#!/usr/bin/env bash
# The fuzz targets of the readers of outside input (tests/fuzz), built by
# clang with libFuzzer and the address and undefined-behaviour sanitizers in
# a build tree of their own.
#
#   run-fuzz.sh smoke [fuzz-dir]          build, then run each target over its
#                                         corpus for a fixed number of runs
#                                         (the fuzzers' part of `make test`)
#   run-fuzz.sh run SECONDS [fuzz-dir]    build, then run every target for
#                                         SECONDS, FUZZ_JOBS of them at a time,
#                                         and report the runs and any crash
#
# A long run keeps what it learns in <fuzz-dir>/long/<target>/corpus (started
# from the committed corpus) and writes crash reproducers to
# <fuzz-dir>/long/<target>/crashes/; a reproducer belongs in
# tests/fuzz/corpus/<target>/ as crash-<what>, with its fix.
# Without clang and libFuzzer the smoke run is skipped with a warning.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
case "$mode" in
  smoke) fuzz_dir=${2:-build/fuzz} ;;
  run)
    seconds=${2:?"usage: run-fuzz.sh run SECONDS [fuzz-dir]"}
    fuzz_dir=${3:-build/fuzz}
    ;;
  *) echo "usage: run-fuzz.sh smoke|run …" >&2; exit 2 ;;
esac
jobs=${FUZZ_JOBS:-$(bash scripts/jobs.sh)}

fuzzer_runtime=""
if command -v clang++ >/dev/null 2>&1; then
  fuzzer_runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
fi
if [ -z "$fuzzer_runtime" ] || [ ! -f "$fuzzer_runtime" ]; then
  echo "run-fuzz: WARNING: clang++ with libFuzzer not found (scripts/install-deps.sh installs it); fuzz targets skipped" >&2
  [ "$mode" = smoke ] && exit 0
  exit 1
fi

# Warnings are errors here as in the main tree; an existing tree is
# configured again so it takes that setting too.
if [ ! -f "$fuzz_dir/build.ninja" ]; then
  cmake -S . -B "$fuzz_dir" -G Ninja -DVESK_FUZZ=ON -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_COMPILER=clang++ \
    -DVESK_WARNINGS_AS_ERRORS=ON >/dev/null
else
  cmake -S . -B "$fuzz_dir" -DVESK_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$fuzz_dir" -j "$jobs"

if [ "$mode" = smoke ]; then
  exec bash scripts/run-tests.sh "$fuzz_dir"
fi

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp
targets=$(cat "$fuzz_dir/tests/fuzz/targets.txt")

# One target for SECONDS: its line of the report, "<target> <runs> <crashes>".
run_one() {
  local target=$1 work="$fuzz_dir/long/$1"
  mkdir -p "$work/corpus" "$work/crashes"
  local dict=()
  [ -f "tests/fuzz/dict/$target.dict" ] && dict=("-dict=tests/fuzz/dict/$target.dict")
  "$fuzz_dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" "${dict[@]}" "$work/corpus" \
    "tests/fuzz/corpus/$target" >"$work/log" 2>&1 || true
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  echo "$target ${runs:-?} $(find "$work/crashes" -type f | wc -l)"
}
export -f run_one
export fuzz_dir seconds

echo "run-fuzz: $(echo "$targets" | wc -l) targets, ${seconds}s each, $jobs at a time"
report=$(echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one {}')
printf '%-24s %12s %8s\n' target runs crashes
echo "$report" | sort | while read -r target runs crashes; do printf '%-24s %12s %8s\n' "$target" "$runs" "$crashes"; done
if echo "$report" | awk '$3 != 0 { found = 1 } END { exit !found }'; then
  echo "run-fuzz: crashes found; reproducers in $fuzz_dir/long/<target>/crashes/, logs beside them" >&2
  exit 1
fi
