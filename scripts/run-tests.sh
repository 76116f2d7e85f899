#!/usr/bin/env bash
# Runs every test inside a fresh network namespace with only loopback up, so
# no test can reach an address outside this machine. Falls back to a plain
# run, with a warning, where a namespace cannot be made.
set -euo pipefail
build_dir=${1:-build}
# Three test processes per core: many tests wait on real time (sockets,
# timers, child processes) and sleep meanwhile, so one per core leaves the
# machine mostly idle.
jobs=${VESK_TEST_JOBS:-$(($(nproc) * 3))}
ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300)

export QT_QPA_PLATFORM=offscreen
export VESK_LOG_CONSOLE=0

if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' _ "${ctest_cmd[@]}"
fi
echo "run-tests: WARNING: cannot create a network namespace (needs root and unshare); running without network isolation" >&2
exec "${ctest_cmd[@]}"
