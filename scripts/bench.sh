#!/usr/bin/env bash
# Builds optimised and runs the benchmarks, each measurement against its
# peer or floor in the same run, paired per round:
#   - the options store against read and durable-replace floors, and its
#     peak memory in fresh processes (bench/paired_bench);
#   - velora-options' peak memory (get, list, a one-key set) beside the
#     store's own save, from 1 KiB to 1 GiB, and set --stdin at 100,000
#     lines against 10,000 (bench/cli_bench);
#   - the installed editor's start-up against a minimal Qt dialog
#     (bench/startup_bench, on an install into a temporary prefix);
#   - a one-key save through the settings service against a direct one
#     (bench/service_bench, as root: on a bus and polkitd of its own);
# and, for orientation, the store against inih and QSettings and one Save of
# the sheet (Google Benchmark). About six minutes on a 15-core machine; the
# Load of a 1 GiB file needs 2.25 GiB free in the temporary folder (skipped,
# with the reason printed, when it is not there). Arguments: --rounds-scale F
# (more or fewer rounds of the store's pairs), --against PROGRAM (another
# build's paired_bench, whose first Load of a fresh process is paired with
# this one's), --no-google (skip the Google Benchmark programs).
set -euo pipefail
cd "$(dirname "$0")/.."

scale=1
google=1
against=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds-scale) scale="$2"; shift 2 ;;
    --against) against=(--against "$(realpath "$2")"); shift 2 ;;
    --no-google) google=0; shift ;;
    *) echo "bench.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

./scripts/deps.sh bench run
# The programs as the package builds them (debian/rules: hardening=+all, so
# also linked -z now: every symbol is bound before main, not on first call).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake --preset bench -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build --preset bench -j"$(nproc)"

prefix="$(mktemp -d "${TMPDIR:-/tmp}/velora-bench-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
cmake --install build-bench --prefix "$prefix" >/dev/null

echo "== machine"
echo "$(nproc) cores; CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" \
  "(family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' '), model $(grep -m1 '^model' /proc/cpuinfo | grep -v name | cut -d: -f2 | tr -d ' '));" \
  "flags: $(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -xE 'avx2|erms|fsrm' | tr '\n' ' ')"
echo "load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"

echo "== options store, paired per round"
./build-bench/bench/paired_bench --rounds-scale "$scale" "${against[@]}"

echo
echo "== velora-options: peak memory beside the store's own save, and --stdin, paired per round"
./build-bench/bench/cli_bench build-bench/cli/velora-options build-bench/bench/memory_probe --rounds "$(awk -v s="$scale" 'BEGIN { r = int(5 * s); print (r < 1 ? 1 : r) }')"

echo
echo "== start-up of the installed editor, paired per round"
./build-bench/bench/startup_bench "$prefix/bin/velora-properties" 100

echo
echo "== one-key save through the settings service against a direct one, paired per round"
if [ "$(id -u)" -eq 0 ]; then
  ./scripts/deps.sh test >/dev/null
  tests/service/service-test.sh --bench build-bench/bench/service_bench 200 . \
    build-bench/service/velora-propertiesd build-bench/cli/velora-options
else
  echo "(skipped: needs root, for a system bus and polkitd in a private namespace)"
fi

if [ "$google" = 1 ]; then
  echo
  echo "== options store against inih and QSettings (Google Benchmark, times only)"
  ./build-bench/bench/options_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 --benchmark_color=false
  echo
  echo "== one Save of the sheet (Google Benchmark)"
  ./build-bench/bench/save_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false
fi
echo
echo "load average at the end (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
