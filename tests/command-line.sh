#!/usr/bin/env bash
# The editor's answers that need no display: --help and --version on
# standard output with exit 0, and a start without a display, or with a
# display variable that no server answers (a stale ssh forward, a
# compositor that is gone), that says so in one line and exits 1 instead
# of aborting; the same without the device that linuxfb, eglfs or
# minimalegl draws on; --file without its path.
#   tests/command-line.sh EDITOR
set -uo pipefail
editor=$1
fail() { echo "command-line: $*" >&2; exit 1; }
# In English unless a check asks for Chinese.
export LC_ALL=C.UTF-8 LANGUAGE=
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

# Platforms that draw on a device of their own, without it: one line and 1,
# not Qt's abort. A framebuffer that is not there is one on any machine; the
# default devices only where this machine has none.
missing_fb="$runtime/fb-gone"
cases=("QT_QPA_PLATFORM=linuxfb:fb=$missing_fb|the platform linuxfb needs the framebuffer $missing_fb")
if ! ls /dev/dri/card* >/dev/null 2>&1 && [ ! -e /dev/fb0 ]; then
  cases+=("QT_QPA_PLATFORM=linuxfb|the platform linuxfb needs the framebuffer /dev/fb0"
          "QT_QPA_PLATFORM=linuxfb QT_QPA_FB_DRM=1|the platform linuxfb needs a DRM card: /dev/dri"
          "QT_QPA_PLATFORM=eglfs|the platform eglfs needs a DRM card or a framebuffer: /dev/dri"
          "QT_QPA_PLATFORM=minimalegl|the platform minimalegl needs a DRM card or a framebuffer: /dev/dri"
          "QT_QPA_PLATFORM=eglfs;offscreen|the platform eglfs needs")
else
  echo "this machine has a DRM card or /dev/fb0: linuxfb, eglfs and minimalegl on their default devices not tried"
fi
for case in "${cases[@]}"; do
  set=${case%%|*}
  said=${case#*|}
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $set "$editor" 2>&1 >/dev/null); rc=$?
  [ $rc -eq 1 ] || fail "with $set the editor exits $rc, not 1: $err"
  [ "$(wc -l <<<"$err")" -eq 1 ] || fail "with $set the editor says more than one line: $err"
  grep -qF "no display ($said" <<<"$err" || fail "with $set the editor does not say which device it needs: $err"
done

# In Chinese where the locale asks for it, before any window: the help and
# the line without a display.
out=$(LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN bare --help 2>/dev/null)
grep -q "用法：velora-properties" <<<"$out" || fail "--help under zh_CN is not in Chinese: $out"
err=$(LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN bare 2>&1 >/dev/null)
grep -q "没有显示器" <<<"$err" || fail "a start without a display under zh_CN says: $err"

# --file: a path it needs, and the help says so.
grep -q -- "--file PATH" <<<"$(bare --help)" || fail "--help does not name --file"
for args in "--file" "--file="; do
  err=$(bare $args 2>&1 >/dev/null); rc=$?
  [ $rc -eq 2 ] || fail "$args without a path exits $rc, not 2"
  grep -q -- "--file needs a path" <<<"$err" || fail "$args without a path says: $err"
done
out=$(bare --file "$runtime/x.ini" --version 2>/dev/null); rc=$?
[ $rc -eq 0 ] && grep -q '^velora-properties ' <<<"$out" || fail "--file PATH --version exits $rc: $out"
echo "--help, --version, --file, a start without a display, with displays that do not answer and without a platform's device answered as they should"
