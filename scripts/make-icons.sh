#!/usr/bin/env bash
# Draws the editor's window icon from resources/velora-properties.svg as the
# PNG files the program shows (Qt reads PNG without a plugin; the SVG stays
# for the menu entry). Run after changing the SVG, and commit the result.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "make-icons: needs rsvg-convert (apt-get install librsvg2-bin)" >&2; exit 2; }
for size in 16 32 48 64 128; do
  rsvg-convert -w "$size" -h "$size" resources/velora-properties.svg -o "resources/icons/velora-properties-$size.png"
done
echo "made resources/icons/velora-properties-{16,32,48,64,128}.png"
