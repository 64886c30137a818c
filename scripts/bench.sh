#!/usr/bin/env bash
# Builds optimised and runs the options store benchmark; extra arguments go
# to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh bench
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELORA_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target options_bench
./build-release/bench/options_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 "$@"
