#!/usr/bin/env bash
# Runs the libFuzzer targets for a while: scripts/fuzz.sh [seconds per target]
# Needs Debian's clang and libclang-rt (scripts/deps.sh fuzz installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./scripts/deps.sh fuzz
build=build-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
for target in reader writer; do
  work="$build/corpus-$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "$work" "fuzz/corpus/$target"
done
