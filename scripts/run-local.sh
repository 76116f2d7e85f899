#!/usr/bin/env bash
# Starts the local fake service on 127.0.0.1 and the client against it: the
# fake service writes the override file that points every outside address
# and key at itself, and the client is started with `--override <file>`.
# Without a display it runs the window under xvfb-run, where nobody can
# click (not even the first start's consent dialog): it says so first.
set -euo pipefail
build_dir=${1:-build}
shift || true
headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=true
  echo "run-local: no display: the window runs under xvfb-run, where nobody can click it (not even the consent" \
    "dialog of the first start); run 'make run' in a desktop session, or with DISPLAY set, to use the client"
fi
state_dir=${VESK_RUN_DIR:-$PWD/.run}
mkdir -p "$state_dir"
export VESK_APP_SUPPORT_DIR="$state_dir/app-support"
mkdir -p "$VESK_APP_SUPPORT_DIR"
# A fresh start turns launch at login on: its autostart entry goes to the
# run directory's own configuration folder, never to the user's.
export XDG_CONFIG_HOME="$state_dir/config"
mkdir -p "$XDG_CONFIG_HOME"
# The upgrade sheet saves the offered image here instead of ~/Downloads.
export VESK_DOWNLOADS_DIR="$state_dir/downloads"
mkdir -p "$VESK_DOWNLOADS_DIR"
# A fresh run directory starts on the onboarding pages, as a new
# installation does; finishing or skipping them stores "onboarding_done".
# Delete the run directory (.run) to start over.
override="$state_dir/override.json"
# The stand-in core in the shell opens the fake service's sealed node
# credentials with this key.
export VESK_CORE_SEAL_KEY_FILE="$state_dir/core-seal-key.json"
rm -f "$override" "$VESK_CORE_SEAL_KEY_FILE"

# Server events are pushed through a user-only socket, one JSON line each
# ({"command":"device_kicked"}, "force_switch_server" with "server_id",
# "log_capture_set" with "hours", "log_upload_request"; "upgrade_mode" with
# "mode" changes the update the next start is offered); see
# tools/fakeservice/fake_control.h. Uploaded debug-log bundles land in
# .run/bundles, mode 600.
# The fake service remembers all of its state between runs (accounts, plans,
# balances, sessions, registered devices, orders, coupons, tickets, invites
# ...), as the real service does: without it the client's stored device would
# be unknown to it, and its session ended, at every new run, and what was
# bought would be gone. Delete the run directory to start over.
# The fake site shows an urgent notice and offers an update at each new
# start; VESK_FAKE_QUIET_START=1 leaves both out (the start-up benchmark).
quiet_start=()
[ "${VESK_FAKE_QUIET_START:-0}" = 1 ] && quiet_start=(--quiet-start)
(umask 077 && mkdir -p "$state_dir/bundles")
"$build_dir/tools/fakeservice/fakeservice" --port "${VESK_FAKE_PORT:-0}" --override-out "$override" \
  --seal-key-out "$VESK_CORE_SEAL_KEY_FILE" --control "$state_dir/fakeservice_control.sock" \
  --bundle-dir "$state_dir/bundles" --state "$state_dir/fakeservice-state.json" \
  "${quiet_start[@]}" \
  >"$state_dir/fakeservice.log" 2>&1 &
fake_pid=$!
trap 'kill $fake_pid 2>/dev/null || true' EXIT

# The privileged helper in a private socket directory, over the networksetup
# stand-in whose state lives in the run directory; the shell finds the socket
# through VESK_HELPER_SOCKET_DIR.
export VESK_HELPER_SOCKET_DIR="$state_dir/helper"
# The helper runs its tools with a cleared environment, so the stand-in finds
# its state beside the path it is run by: a link in the run directory.
ln -sfn "$(realpath "$build_dir/tools/networksetup/networksetup")" "$state_dir/networksetup"
export VESK_NETWORKSETUP_STATE="$state_dir/networksetup-state.json"
# The client's read-only tamper check runs the same stand-in.
export VESK_NETWORKSETUP="$state_dir/networksetup"
# The shell's simulated tunnel side takes scripts here (approve the system
# extension: {"command":"approveSysex"}); see src/shell/apple_vpn_control.h.
export VESK_APPLE_VPN_CONTROL="$state_dir/apple_vpn_control.sock"
"$build_dir/src/helper/com.veskvpn.veskvpn.helper" --socket-dir "$VESK_HELPER_SOCKET_DIR" \
  --networksetup "$VESK_NETWORKSETUP" >"$state_dir/helper.log" 2>&1 &
helper_pid=$!
trap 'kill $fake_pid $helper_pid 2>/dev/null || true' EXIT

for _ in $(seq 1 50); do
  grep -q 'listening on' "$state_dir/fakeservice.log" 2>/dev/null && break
  kill -0 $fake_pid 2>/dev/null || { cat "$state_dir/fakeservice.log"; exit 1; }
  sleep 0.1
done
cat "$state_dir/fakeservice.log"
[ -s "$override" ] || { echo "run-local: the fake service wrote no override file" >&2; exit 1; }

# The fake TV companion on a loopback address: pair with it from the TV
# panel by the address and code it prints.
"$build_dir/tools/faketv/faketv" --address "${VESK_FAKE_TV_ADDRESS:-127.0.0.1}" \
  --port "${VESK_FAKE_TV_PORT:-19876}" >"$state_dir/faketv.log" 2>&1 &
tv_pid=$!
trap 'kill $fake_pid $helper_pid $tv_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  grep -q 'listening on' "$state_dir/faketv.log" 2>/dev/null && break
  kill -0 $tv_pid 2>/dev/null || break
  sleep 0.1
done
cat "$state_dir/faketv.log"
[ -s "$override" ] || { echo "run-local: the fake service wrote no override file" >&2; exit 1; }

# Links of the client's scheme: a second start with the link hands it to the
# running client (same application-support directory) and ends.
echo "run-local: to open a link in the running client:" \
  "VESK_APP_SUPPORT_DIR='$VESK_APP_SUPPORT_DIR' $build_dir/src/veskvpn 'veskvpn://invite?code=FRIEND2024'" \
  "(scripts/install-url-handler.sh makes the desktop open veskvpn:// links this way)"

# A command the client is started through, e.g. a profiler
# (VESK_CLIENT_LAUNCHER="valgrind --tool=callgrind") or the start-up
# benchmark's clock (bench/launch_clock).
read -ra launcher <<<"${VESK_CLIENT_LAUNCHER:-}"
client=("${launcher[@]}" "$build_dir/src/veskvpn" --override "$override" "$@")
if [ "$headless" = true ]; then
  xvfb-run -a -s "-screen 0 1280x900x24" "${client[@]}"
else
  "${client[@]}"
fi
