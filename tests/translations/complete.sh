#!/usr/bin/env bash
# Every text the program shows has its zh_CN translation, and the tracked
# .ts file is what lupdate makes from today's sources: lupdate runs on the
# same project as the update_translations target, into a copy, and the copy
# must equal the tracked file and hold no unfinished message.
#   complete.sh LUPDATE PROJECT.cmake GENERATE_PROJECT.cmake TS_FILE
set -euo pipefail
lupdate=$1 project=$2 generate=$3 ts=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/copy.ts"
cmake -DIN_FILE="$project" -DOUT_FILE="$work/project.json" -P "$generate"
"$lupdate" -silent -project "$work/project.json" -no-obsolete -locations none -ts "$work/copy.ts"
status=0
if ! cmp -s "$ts" "$work/copy.ts"; then
  echo "FAIL: ${ts##*/} is not what lupdate makes from the sources" \
       "(cmake --build build-tests --target update_translations, then translate):"
  diff -u "$ts" "$work/copy.ts" | head -60 || true
  status=1
fi
# <source> and <translation type="unfinished"> of each message that lacks one.
unfinished=$(grep -B3 'type="unfinished"' "$work/copy.ts" | grep -o '<source>.*</source>' || true)
if [ -n "$unfinished" ]; then
  echo "FAIL: texts without a zh_CN translation:"
  printf '%s\n' "$unfinished"
  status=1
fi
[ $status -ne 0 ] || echo "every text has its zh_CN translation"
exit $status
