#!/usr/bin/env bash
# Idle CPU of the client (bench/idle_cpu_main.cpp): signed in against the
# in-process fake service and left alone on Home (not connected, connected,
# and after a disconnect), Nodes, Plans and Profile, with the window shown
# and hidden to the tray; each state's utime+stime over VESK_IDLE_SECONDS
# (30) as a share of one core. The window is a real X11 one on a private
# Xvfb, so what the window system tells the client (shown, hidden, exposed)
# is what a desktop tells it. Not part of `make test`.
#
#   bench/idle_cpu_bench.sh [build-dir]   (VESK_IDLE_SECONDS, VESK_IDLE_SETTLE, VESK_BENCH_DISPLAY)
set -euo pipefail
build_dir=$(realpath "${1:-build}")
seconds=${VESK_IDLE_SECONDS:-30}
settle=${VESK_IDLE_SETTLE:-4}

display_number=${VESK_BENCH_DISPLAY:-$((190 + RANDOM % 100))}
Xvfb ":$display_number" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# The server is waited for, so a run right after this one can take the same display.
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X$display_number" ] && break
  sleep 0.1
done
DISPLAY=":$display_number" QT_QPA_PLATFORM=xcb "$build_dir/bench/vesk_idle" --seconds "$seconds" --settle "$settle" \
  2> >(grep -v 'XDG_RUNTIME_DIR' >&2)
