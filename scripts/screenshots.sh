#!/usr/bin/env bash
# Pictures of the five tabs of the real sheet on the sample options.ini, and
# of a hint beside a mistyped port, in English and in Simplified Chinese,
# drawn on Qt's offscreen platform: scripts/screenshots.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
./scripts/deps.sh run
cmake --preset editor >/dev/null
cmake --build --preset editor -j"$(nproc)" --target velora_screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp resources/options.ini "$work/options.ini"
# The tool's own errors (a picture it cannot write) stay on standard error.
LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen build-editor/app/velora_screenshots "$work/options.ini" "$out"
LANG=zh_CN.UTF-8 LANGUAGE=zh_CN QT_QPA_PLATFORM=offscreen \
  build-editor/app/velora_screenshots "$work/options.ini" "$out" zh_CN-
