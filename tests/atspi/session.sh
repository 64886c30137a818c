#!/usr/bin/env bash
# Runs a command on a virtual display of its own, with what a screen reader
# needs: a session bus, the accessibility bus and a window manager.
#   tests/atspi/session.sh SECONDS COMMAND [ARG...]
# The command is ended after SECONDS. Exit status: the command's, or 77 with
# the reason printed when a part of the set-up is not installed.
set -uo pipefail

limit=$1
shift
# Under user-mode emulation (scripts/cross-check.sh) an X server, two buses
# and the editor answer too slowly for the bounded waits of a key's effect.
if [ -n "${VELORA_EMULATED:-}" ]; then
  echo "skipped: a session with a screen reader's buses under user-mode emulation (VELORA_EMULATED)"
  exit 77
fi
for tool in Xvfb dbus-run-session openbox xdotool timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/deps.sh test installs it)"
    exit 77
  fi
done
launcher=/usr/libexec/at-spi-bus-launcher
if [ ! -x "$launcher" ]; then
  echo "skipped: $launcher is not installed (package at-spi2-core)"
  exit 77
fi

work=$(mktemp -d) || exit 1
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" || exit 1
export XDG_RUNTIME_DIR="$work/run"

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$work/display")"

# The session bus, the accessibility bus on it and the window manager; the
# command runs inside and everything ends with it.
timeout --kill-after=5 "$limit" dbus-run-session -- bash -c '
  "$0" --launch-immediately >"$1/atspi.log" 2>&1 &
  bus=$!
  openbox >"$1/openbox.log" 2>&1 &
  wm=$!
  sleep 1
  shift
  "$@"
  status=$?
  kill "$wm" "$bus" 2>/dev/null
  wait "$wm" "$bus" 2>/dev/null
  exit $status' "$launcher" "$work" "$@"
status=$?
[ "$status" -eq 124 ] && echo "ended after $limit seconds" >&2
exit "$status"
