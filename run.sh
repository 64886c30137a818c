#!/usr/bin/env bash
# Installs what is missing, builds and opens the editor on the options.ini
# beside it (the sample file is put there once, never over an existing one).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh run
cmake --preset editor >/dev/null
cmake --build --preset editor -j"$(nproc)"
exe=build-editor/app/velora-properties
options=build-editor/app/options.ini
if [ ! -e "$options" ]; then
  cp resources/options.ini "$options"
  echo "Put the sample options.ini beside the editor: $options"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
The editor is built ($exe), but there is no display to open it on.
Run ./run.sh from a desktop session, or give it a virtual display
(xvfb-run needs the packages xvfb and xauth):
    apt-get install xvfb xauth         (as root; otherwise: sudo apt-get install xvfb xauth)
    xvfb-run -a ./run.sh
To see the tabs without any display: ./scripts/screenshots.sh writes a picture of each.
MSG
  exit 2
fi
exec "$exe"
