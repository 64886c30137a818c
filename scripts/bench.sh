#!/usr/bin/env bash
# Builds optimised and runs the benchmarks: the options store against inih
# and its floors, the cost of one Save of the sheet, and the whole editor's
# start-up against a minimal Qt program. Extra arguments go to the store
# benchmark (Google Benchmark).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"
echo "== options store"
./build-bench/bench/options_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 "$@"
echo "== one Save of the sheet"
./build-bench/bench/save_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_color=false
echo "== start-up"
./build-bench/bench/startup_bench 40
