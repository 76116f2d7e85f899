#!/usr/bin/env bash
# Start-up of the real client against the local fake service on a private X
# server (Xvfb), next to a bare Qt window of the same size (bench/bare_window):
# both print their own "first frame drawn (+<ms> ms)", measured from the
# kernel's start time of the process (so the loading of the libraries counts),
# and the client also "boot ready (+<ms> ms)" when the boot reaches its last
# step. Runs alternate client and bare window; after each start the process
# sits idle for a few seconds (the client on the sign-in page) and its
# resident memory is read. Prints the medians and the client/bare ratios.
# The run directories are fresh, with the onboarding and the legal consent
# already passed and the fake service starting quietly (no urgent notice, no
# update offer), so nothing waits for a person. Not part of `make test`.
#
#   bench/boot_start_bench.sh [build-dir]   (VESK_BENCH_ROUNDS, VESK_BENCH_IDLE_SECONDS)
set -euo pipefail
build_dir=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${VESK_BENCH_ROUNDS:-5}
idle_seconds=${VESK_BENCH_IDLE_SECONDS:-5}

work=$(mktemp -d)
display_number=${VESK_BENCH_DISPLAY:-$((90 + RANDOM % 100))}
Xvfb ":$display_number" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
  pkill -P $$ 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=":$display_number"
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X$display_number" ] && break
  sleep 0.1
done

# Waits until `file` has a line with `text`; fails after 30 s or when `pid` ends.
wait_for_line() {
  local file=$1 text=$2 pid=$3
  for _ in $(seq 1 300); do
    grep -q -F "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# The "+<ms>" of the first line with `text`.
offset_of() { grep -m1 -F "$1" "$2" | sed -E 's/.*\(\+([0-9]+) ms\).*/\1/'; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

client_round() {
  local dir="$work/client-$1"
  mkdir -p "$dir/app-support"
  printf '{"onboarding_done":true,"legal.consent_accepted":true}' >"$dir/app-support/local_storage.json"
  (cd "$root" && VESK_RUN_DIR="$dir" VESK_FAKE_QUIET_START=1 exec bash scripts/run-local.sh "$build_dir" >"$dir/console.log" 2>&1) &
  run_pid=$!
  local client=""
  for _ in $(seq 1 200); do
    # A child of the run script (or of a shell between them).
    client=$(pgrep -n -x veskvpn -P "$run_pid,$(pgrep -d, -P "$run_pid" || echo 0)" 2>/dev/null || true)
    [ -n "$client" ] && break
    sleep 0.05
  done
  [ -n "$client" ] || { echo "boot bench: the client did not start" >&2; cat "$dir/console.log" >&2; exit 1; }
  wait_for_line "$dir/console.log" "boot ready (+" "$client" ||
    { echo "boot bench: the client never got ready" >&2; cat "$dir/console.log" >&2; exit 1; }
  sleep "$idle_seconds"
  echo "$(offset_of "first frame drawn (+" "$dir/console.log") $(offset_of "boot ready (+" "$dir/console.log") $(rss_kib "$client")"
  kill "$client" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  run_pid=""
}

bare_round() {
  local log="$work/bare-$1.log"
  "$build_dir/bench/bare_window" >"$log" 2>&1 &
  local pid=$!
  wait_for_line "$log" "first frame drawn (+" "$pid" || { echo "boot bench: no bare frame" >&2; cat "$log" >&2; exit 1; }
  sleep "$idle_seconds"
  echo "$(offset_of "first frame drawn (+" "$log") $(rss_kib "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

: >"$work/client.txt"
: >"$work/bare.txt"
for round in $(seq 1 "$rounds"); do
  client_round "$round" >>"$work/client.txt"
  bare_round "$round" >>"$work/bare.txt"
done

client_frame=$(awk '{print $1}' "$work/client.txt" | median)
client_ready=$(awk '{print $2}' "$work/client.txt" | median)
client_rss=$(awk '{print $3}' "$work/client.txt" | median)
bare_frame=$(awk '{print $1}' "$work/bare.txt" | median)
bare_rss=$(awk '{print $2}' "$work/bare.txt" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

echo "start-up (medians of $rounds alternating runs, Xvfb, from the kernel's process start; 10 ms ticks)"
echo "  client first drawn frame: $client_frame ms   (runs: $(awk '{printf "%s ", $1}' "$work/client.txt"))"
echo "  bare window first frame:  $bare_frame ms   (runs: $(awk '{printf "%s ", $1}' "$work/bare.txt"))"
echo "  first frame client/bare:  $(ratio "$client_frame" "$bare_frame")"
echo "  client boot ready:        $client_ready ms"
echo "  resident memory after ${idle_seconds} s idle: client $((client_rss / 1024)) MiB, bare $((bare_rss / 1024)) MiB," \
  "client/bare $(ratio "$client_rss" "$bare_rss")"
