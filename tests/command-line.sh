#!/usr/bin/env bash
# The editor's answers that need no display: --help and --version on
# standard output with exit 0, and a start without a display that says so
# in one line and exits 1 instead of aborting.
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
echo "--help, --version and a start without a display answered as they should"
