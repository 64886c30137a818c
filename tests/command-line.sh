#!/usr/bin/env bash
# The editor's answers that need no display: --help and --version on
# standard output with exit 0, and a start without a display, or with a
# display variable that no server answers (a stale ssh forward, a
# compositor that is gone), that says so in one line and exits 1 instead
# of aborting.
#   tests/command-line.sh EDITOR
set -uo pipefail
editor=$1
fail() { echo "command-line: $*" >&2; exit 1; }
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$editor" "$@"; }

out=$(bare --help 2>/dev/null); rc=$?
[ $rc -eq 0 ] || fail "--help exits $rc"
grep -q -- "--version" <<<"$out" || fail "--help does not list --version"
grep -q "options.ini" <<<"$out" || fail "--help does not say what it edits"

out=$(bare --version 2>/dev/null); rc=$?
[ $rc -eq 0 ] || fail "--version exits $rc"
grep -qE '^velora-properties [0-9]+\.[0-9]+\.[0-9]+$' <<<"$out" || fail "--version printed: $out"

err=$(bare --some-argument 2>&1 >/dev/null); rc=$?
[ $rc -eq 1 ] || fail "a start without a display exits $rc, not 1"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "a start without a display says more than one line: $err"
grep -q "no display" <<<"$err" || fail "a start without a display says: $err"
# A display number where no X server listens, on its socket or abstract
# socket; a TCP one as an ssh forward names it; a Wayland socket that is not there.
n=100
while [ -e /tmp/.X11-unix/X$n ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix; do n=$((n + 1)); done
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
for set in "DISPLAY=:$n" "DISPLAY=localhost:$n.0" "WAYLAND_DISPLAY=wayland-gone XDG_RUNTIME_DIR=$runtime" \
           "DISPLAY=:$n QT_QPA_PLATFORM=xcb"; do
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $set "$editor" 2>&1 >/dev/null); rc=$?
  [ $rc -eq 1 ] || fail "with $set the editor exits $rc, not 1: $err"
  [ "$(wc -l <<<"$err")" -eq 1 ] || fail "with $set the editor says more than one line: $err"
  grep -q "no display server answers at ${set%% *}" <<<"$err" || fail "with $set the editor does not say where it tried: $err"
  grep -q "xvfb-run -a" <<<"$err" || fail "with $set the editor does not say what helps: $err"
done
echo "--help, --version, a start without a display and with displays that do not answer answered as they should"
