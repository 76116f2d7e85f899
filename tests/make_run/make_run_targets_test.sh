#!/usr/bin/env bash
# `make run` builds what scripts/run-local.sh starts and nothing of the tests
# or the benchmarks; `make build` and `make test` build everything. Reads the
# Makefile's recipes without running them (make -n) and asks Ninja which
# commands would build the targets they name from scratch.
#
#   make_run_targets_test.sh <source-dir> <build-dir>
set -uo pipefail
source_dir=$1
build_dir=$2
fail=0

# The targets of the `cmake --build` line of a make goal; "all" when it names none.
built_targets() {
  local line
  line=$(make -n -C "$source_dir" "$1" BUILD_DIR="$build_dir" 2>/dev/null | grep -m1 -E '^cmake --build ')
  if [[ -z $line ]]; then
    echo "make $1 runs no 'cmake --build'" >&2
    return 1
  fi
  if [[ $line == *" --target "* ]]; then
    sed -E 's/.* --target //' <<<"$line"
  else
    echo all
  fi
}
# The files the commands that build `targets` from scratch write (their -o).
outputs_of() {
  # shellcheck disable=SC2086 # a list of targets
  ninja -C "$build_dir" -t commands $1 | grep -oE ' -o [^ ]+' | sed -E 's/^ -o //' | sort -u
}

for goal in build test; do
  targets=$(built_targets "$goal") || { fail=1; continue; }
  [[ $targets == all ]] || { echo "make $goal builds only: $targets"; fail=1; }
done

run_targets=$(built_targets run) || exit 1
outputs=$(outputs_of "$run_targets")
# Every program the run script starts from the build folder is built ...
programs=$(grep -oE '"\$build_dir/[^"]+"' "$source_dir/scripts/run-local.sh" | sed -E 's/"\$build_dir\/([^"]+)"/\1/' | sort -u)
[[ -n $programs ]] || { echo "no programs found in scripts/run-local.sh"; fail=1; }
for program in $programs; do
  grep -qxF "$program" <<<"$outputs" || { echo "make run does not build $program, which run-local.sh starts"; fail=1; }
done
# ... and nothing under tests/ or bench/.
extra=$(grep -E '^(tests|bench)/' <<<"$outputs" | head -5)
if [[ -n $extra ]]; then
  echo "make run builds test or benchmark files, e.g.:"
  echo "$extra"
  fail=1
fi
exit $fail
