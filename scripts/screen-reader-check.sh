#!/usr/bin/env bash
# Walks the editor with a real screen reader, Orca, on a virtual display, in
# English and in Chinese: the tabs, the Level list, a bad address, the notice
# and Help. Orca speaks through speech-dispatcher's dummy module and writes
# what it says to its debug file; each step's utterances are printed and
# compared with what must be heard (scripts/screen-reader-walk.py).
#   scripts/screen-reader-check.sh
# Installs what is missing (Orca, speech-dispatcher and the test's set-up) and
# builds the editor in build-tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh test screen-reader
cmake --preset tests >/dev/null
cmake --build --preset tests -j"$(nproc)" --target velora-properties >/dev/null

status=0
for lang in C.UTF-8 zh_CN.UTF-8; do
  echo "== $lang"
  work=$(mktemp -d)
  tests/atspi/session.sh 300 /usr/bin/python3 scripts/screen-reader-walk.py build-tests/app/velora-properties \
    resources/options.ini resources/translations/velora-properties_zh_CN.ts "$lang" "$work" || status=1
  rm -rf "$work"
done
exit $status
