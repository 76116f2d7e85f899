#!/usr/bin/env bash
# Start-up of the real client against the local fake service on a private X
# server (Xvfb), next to two yardsticks of the same size that link nothing of
# App (bench/bare_window): a bare Qt window, and the same window drawing one
# line of text (the client's wordmark) in the client's font for the locale the
# client runs in. All three are started through bench/launch_clock, which
# passes its CLOCK_MONOTONIC time just before the exec, and print their own
# "first frame drawn (+<ms> ms)" from it once their first frame is on the
# screen (so the loading of the libraries counts, to a tenth of a
# millisecond); the client also prints "boot ready (+<ms> ms)" when the boot
# reaches its last step. Each round starts all three, one after the other,
# beginning with another one each round; after each start the process sits
# idle for a few seconds (the client on the sign-in page) and its resident
# memory is read. Prints the medians, the ratios and the machine's load
# average before and after (the figures mean little on a busy machine).
# The run directories are fresh, with the onboarding and the legal consent
# already passed and the fake service starting quietly (no urgent notice, no
# update offer), so nothing waits for a person. Not part of `make test`.
#
#   bench/boot_start_bench.sh [build-dir]
#     VESK_BENCH_ROUNDS (11), VESK_BENCH_IDLE_SECONDS (5), VESK_BENCH_LOCALE (zh_CN), VESK_BENCH_DISPLAY
set -euo pipefail
build_dir=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${VESK_BENCH_ROUNDS:-11}
idle_seconds=${VESK_BENCH_IDLE_SECONDS:-5}
locale=${VESK_BENCH_LOCALE:-zh_CN}
launch_clock="$build_dir/bench/launch_clock"
yardstick="$build_dir/bench/bare_window"
# The line the text window draws: the wordmark of the client's own table.
wordmark=$(sed -n -E 's/^ *"brand\.wordmark": *"(.*)",?$/\1/p' "$root/assets/translations/$locale.json")
[ -n "$wordmark" ] || { echo "boot bench: no wordmark for locale $locale" >&2; exit 1; }

work=$(mktemp -d)
display_number=${VESK_BENCH_DISPLAY:-$((90 + RANDOM % 100))}
# -noreset: by default the server resets when its last client leaves, and
# the next program's start would wait for the reset (its keymap compiled
# again), as no desktop's server ever makes a starting program wait.
Xvfb ":$display_number" -screen 0 1280x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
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
offset_of() { grep -m1 -F "$1" "$2" | sed -E 's/.*\(\+([0-9.]+) ms\).*/\1/'; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

client_round() {
  local dir="$work/client-$1"
  mkdir -p "$dir/app-support"
  printf '{"onboarding_done":true,"legal.consent_accepted":true}' >"$dir/app-support/local_storage.json"
  (cd "$root" && VESK_RUN_DIR="$dir" VESK_FAKE_QUIET_START=1 VESK_CLIENT_LAUNCHER="$launch_clock" LANGUAGE="$locale" \
    exec bash scripts/run-local.sh "$build_dir" >"$dir/console.log" 2>&1) &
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

# One start of a yardstick; its arguments are the window's (none, or --line).
yardstick_round() {
  local log="$work/yardstick-$1.log"
  shift
  "$launch_clock" "$yardstick" "$@" >"$log" 2>&1 &
  local pid=$!
  wait_for_line "$log" "first frame drawn (+" "$pid" || { echo "boot bench: no yardstick frame" >&2; cat "$log" >&2; exit 1; }
  sleep "$idle_seconds"
  echo "$(offset_of "first frame drawn (+" "$log") $(rss_kib "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

run_one() {
  case $1 in
    client) client_round "$2" >>"$work/client.txt" ;;
    bare) yardstick_round "bare-$2" >>"$work/bare.txt" ;;
    text) yardstick_round "text-$2" --line "$locale" "$wordmark" >>"$work/text.txt" ;;
  esac
}

load_before=$(load_average)
: >"$work/client.txt"
: >"$work/bare.txt"
: >"$work/text.txt"
programs=(client bare text)
for round in $(seq 1 "$rounds"); do
  # Each round begins with the next program, so none always runs first.
  for i in 0 1 2; do
    run_one "${programs[$(((round + i) % 3))]}" "$round"
  done
done
load_after=$(load_average)

column() { awk -v c="$1" '{print $c}' "$2"; }
client_frame=$(column 1 "$work/client.txt" | median)
client_ready=$(column 2 "$work/client.txt" | median)
client_rss=$(column 3 "$work/client.txt" | median)
bare_frame=$(column 1 "$work/bare.txt" | median)
bare_rss=$(column 2 "$work/bare.txt" | median)
text_frame=$(column 1 "$work/text.txt" | median)
text_rss=$(column 2 "$work/text.txt" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
runs() { awk '{printf "%s ", $1}' "$1"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

echo "start-up (medians of $rounds rounds, Xvfb, locale $locale; from the launcher's monotonic time just before exec)"
echo "  load average before: $load_before; after: $load_after"
echo "  client first drawn frame: $client_frame ms   (runs: $(runs "$work/client.txt"))"
echo "  bare window first frame:  $bare_frame ms   (runs: $(runs "$work/bare.txt"))"
echo "  text window first frame:  $text_frame ms   (runs: $(runs "$work/text.txt"))"
echo "  first frame client/bare:  $(ratio "$client_frame" "$bare_frame")"
echo "  first frame client/text:  $(ratio "$client_frame" "$text_frame")"
echo "  first frame text/bare:    $(ratio "$text_frame" "$bare_frame")"
echo "  client boot ready:        $client_ready ms"
echo "  resident memory after ${idle_seconds} s idle: client $(mib "$client_rss") MiB, bare $(mib "$bare_rss") MiB," \
  "text $(mib "$text_rss") MiB; client/bare $(ratio "$client_rss" "$bare_rss")"
