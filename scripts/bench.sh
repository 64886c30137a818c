#!/usr/bin/env bash
# Builds optimised and runs the benchmarks: the options store against inih
# and its floors, the cost of one Save of the sheet, and the whole editor's
# start-up against a minimal Qt program. Extra arguments go to the store
# benchmark (Google Benchmark).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh bench
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELORA_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target options_bench save_bench startup_bench
echo "== options store"
./build-release/bench/options_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 "$@"
echo "== one Save of the sheet"
./build-release/bench/save_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_color=false
echo "== start-up"
./build-release/bench/startup_bench 40
