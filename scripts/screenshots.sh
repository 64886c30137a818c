#!/usr/bin/env bash
# Pictures of the real sheet on a copy of the sample options.ini, on three
# of Qt's platforms, each on a 1024x600 screen: xcb (on Xvfb), wayland (on
# weston's headless back end) and vnc (Qt's own VNC server, on a free port).
# On each: in English, in Simplified Chinese, and with Nimbus Sans (an
# Arial-metric font) as the system's sans-serif font:
#   OUT/PLATFORM/[zh_CN-|nimbus-]tab-N-NAME.png, ...hint-port.png, ...saved.png
# (xcb also at scale 2, on 2048x1200: OUT/xcb-scale-2/)
# and one line per set that says how the sheet fits the screen. Only OUT
# is written; with --update-docs the pictures the README shows are then
# copied from xcb into docs/screenshots.
#   scripts/screenshots.sh [--update-docs] [OUT]     (default: build-screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
update_docs=false
if [ "${1:-}" = --update-docs ]; then update_docs=true; shift; fi
out=${1:-build-screenshots}
./scripts/deps.sh run screenshots
cmake --preset editor >/dev/null
cmake --build --preset editor -j"$(nproc)" --target velora_screenshots
tool=$PWD/build-editor/app/velora_screenshots
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

# Nimbus Sans preferred for sans-serif, over the system's own configuration.
cat >"$work/nimbus.conf" <<'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Nimbus Sans</family></prefer></alias>
  <alias binding="strong"><family>Sans Serif</family><prefer><family>Nimbus Sans</family></prefer></alias>
</fontconfig>
CONF

# The three sets of one platform; the tool saves into its file: a fresh copy each.
shots() {
  local platform=$1 folder="$out/$1"
  shift
  mkdir -p "$folder"
  local set prefix
  for set in English Chinese Nimbus; do
    cp resources/options.ini "$work/options.ini"
    case $set in
      English) prefix=""; env_set=(LANG=C.UTF-8 LANGUAGE=) ;;
      Chinese) prefix="zh_CN-"; env_set=(LANG=zh_CN.UTF-8 LANGUAGE=zh_CN) ;;
      Nimbus) prefix="nimbus-"; env_set=(LANG=C.UTF-8 LANGUAGE= FONTCONFIG_FILE="$work/nimbus.conf"
                                         VELORA_SCREENSHOT_FONT="Nimbus Sans") ;;
    esac
    # The tool's own errors (a picture it cannot write) stay on standard error.
    env "${env_set[@]}" "$@" "$tool" "$work/options.ini" "$folder" "$prefix" | grep -v '\.png$' | sed "s/^/$set: /"
  done
}

# xcb on Xvfb, which picks a free display and writes its number; at scale 1
# on 1024x600, and at scale 2 on 2048x1200 (xcb-scale-2).
xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
}
xvfb 1024x600x24
shots xcb env -u WAYLAND_DISPLAY DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
xvfb 2048x1200x24
shots xcb-scale-2 env -u WAYLAND_DISPLAY DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2

# wayland on weston's headless back end.
weston --backend=headless-backend.so --width=1024 --height=600 --socket=velora-shots --idle-time=0 \
  >"$work/weston.log" 2>&1 &
servers+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/velora-shots" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/velora-shots" ] || { cat "$work/weston.log" >&2; exit 1; }
shots wayland env -u DISPLAY WAYLAND_DISPLAY=velora-shots QT_QPA_PLATFORM=wayland

# vnc: Qt's VNC server on a port nothing listens on.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
shots vnc env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="vnc:size=1024x600:port=$port"

if ! $update_docs; then
  echo "pictures in $out/{xcb,xcb-scale-2,wayland,vnc}/ (scripts/screenshots.sh --update-docs copies the README's into docs/screenshots/)"
  exit 0
fi
# The README's pictures, from xcb: every tab, the hint and the saved line in
# English and Chinese, the first two tabs with Nimbus Sans. The tool names a
# tab's picture by its place and caption, so the editor's pictures of tabs
# are replaced whole: one of a tab that is gone, or moved, goes with it.
mkdir -p docs/screenshots
rm -f docs/screenshots/tab-[0-9]*-*.png docs/screenshots/zh_CN-tab-[0-9]*-*.png \
      docs/screenshots/nimbus-tab-[0-9]*-*.png
shopt -s nullglob
pictures=("$out"/xcb/tab-[0-9]*-*.png "$out"/xcb/zh_CN-tab-[0-9]*-*.png "$out"/xcb/nimbus-tab-[12]-*.png)
shopt -u nullglob
[ ${#pictures[@]} -gt 0 ] || { echo "no pictures of tabs in $out/xcb" >&2; exit 1; }
cp "${pictures[@]}" docs/screenshots/
for name in hint-port saved zh_CN-hint-port zh_CN-saved; do
  cp "$out/xcb/$name.png" docs/screenshots/
done
echo "pictures in $out/{xcb,xcb-scale-2,wayland,vnc}/; the README's in docs/screenshots/"
