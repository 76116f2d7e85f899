#!/usr/bin/env bash
# Times one cold start of the real client against the local fake service on a
# private X server (Xvfb): from the start of the veskvpn process to its first
# drawn frame ("first frame drawn" on the console) and to the boot's last
# step ("boot status: boot.ready"), and its resident memory once it has sat on
# the sign-in page ("/login") for a few seconds. The run directory is fresh,
# with the onboarding and the legal consent already passed, so nothing waits
# for a person. Not part of `make test`.
#
#   bench/boot_start_bench.sh [build-dir]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
idle_seconds=${VESK_BENCH_IDLE_SECONDS:-5}

run_dir=$(mktemp -d)
display_number=${VESK_BENCH_DISPLAY:-$((90 + RANDOM % 100))}
Xvfb ":$display_number" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
client_pid=""
run_pid=""
# Ending the client ends the run script, whose own trap ends the fake service
# and the helper.
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
  sleep 0.5
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT
sleep 0.5

mkdir -p "$run_dir/app-support"
printf '{"onboarding_done":true,"legal.consent_accepted":true}' >"$run_dir/app-support/local_storage.json"
log="$run_dir/console.log"

ms_now() { date +%s%3N; }
# The process's start in epoch milliseconds, from /proc (clock ticks since boot).
process_start_ms() {
  local ticks btime hz
  ticks=$(awk '{print $22}' "/proc/$1/stat")
  btime=$(awk '/^btime/ {print $2}' /proc/stat)
  hz=$(getconf CLK_TCK)
  echo $((btime * 1000 + ticks * 1000 / hz))
}

cd "$root"
(DISPLAY=":$display_number" VESK_RUN_DIR="$run_dir" bash scripts/run-local.sh "$build_dir" 2>&1 |
  while IFS= read -r line; do printf '%s %s\n' "$(ms_now)" "$line"; done >"$log") &
run_pid=$!

# The client is the veskvpn child of the run script.
for _ in $(seq 1 200); do
  client_pid=$(pgrep -n -x veskvpn -P "$(pgrep -d, -P "$run_pid" || echo 0)" 2>/dev/null || true)
  [ -n "$client_pid" ] && break
  sleep 0.05
done
[ -n "$client_pid" ] || { echo "boot bench: the client did not start" >&2; cat "$log" >&2; exit 1; }
started=$(process_start_ms "$client_pid")

first_line_ms() { grep -m1 -F "$1" "$log" | cut -d' ' -f1; }
for _ in $(seq 1 300); do
  grep -q -F "boot status: boot.ready" "$log" && break
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
frame=$(first_line_ms "first frame drawn")
ready=$(first_line_ms "boot status: boot.ready")
[ -n "$frame" ] && [ -n "$ready" ] || { echo "boot bench: no first frame or no ready step" >&2; cat "$log" >&2; exit 1; }

sleep "$idle_seconds"
rss_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$client_pid/status")

echo "boot start (veskvpn against the fake service, Xvfb)"
echo "  process start -> first drawn frame: $((frame - started)) ms"
echo "  process start -> boot.ready:       $((ready - started)) ms"
echo "  resident memory on /login after ${idle_seconds} s idle: $((rss_kb / 1024)) MiB ($rss_kb KiB)"
echo "  (the process start has the kernel's 10 ms tick resolution)"
