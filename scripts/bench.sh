#!/usr/bin/env bash
# Builds optimised and runs the benchmarks, each measurement against its
# peer or floor in the same run, paired per round:
#   - the options store against read and durable-replace floors, against
#     inih in a fresh process, each header search against the others, and
#     its peak memory in fresh processes (bench/paired_bench);
#   - velora-options' peak memory (get, list, a one-key set) beside the
#     store's own save, from 1 KiB to 1 GiB, and set --stdin at 100,000
#     lines against 10,000 (bench/cli_bench);
#   - the installed editor's start-up against a minimal Qt dialog on X11
#     (xcb, a virtual display of its own) and on the offscreen platform
#     (bench/startup_bench, on an install into a temporary prefix);
#   - a one-key save through the settings service against a direct one
#     (bench/service_bench, as root: on a bus and polkitd of its own);
# and, for orientation, the store against inih and QSettings and one Save of
# the sheet (Google Benchmark). Run as root, the store, velora-options and
# the editor are measured twice: as root, then as the unprivileged user
# nobody (root's opens walk and check every folder of a path; a user's do
# not). Run as a user, root's figures are skipped, and it says so.
# About four minutes on a 15-core machine with --no-google; the Load of a
# 1 GiB file needs 2.25 GiB free in the temporary folder (skipped, with the
# reason printed, when it is not there).
# Arguments: --quick (a few rounds of every part, files up to 1 MiB or 64
# MiB, no Google Benchmark: it shows that every part builds and runs, as
# ./test.sh does; not figures to quote), --rounds-scale F (more or fewer
# rounds of the store's pairs), --against PROGRAM (another build's
# paired_bench, whose first Load of a fresh process is paired with this
# one's), --no-google (skip the Google Benchmark programs).
set -euo pipefail
cd "$(dirname "$0")/.."

scale=1
google=1
quick=0
against=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; google=0; shift ;;
    --rounds-scale) scale="$2"; shift 2 ;;
    --against) against=(--against "$(realpath "$2")"); shift 2 ;;
    --no-google) google=0; shift ;;
    *) echo "bench.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

./scripts/deps.sh bench run
# The programs as the package builds them (debian/rules: hardening=+all, so
# also linked -z now: every symbol is bound before main, not on first call).
# The preset builds every target, so that what the install below takes is
# there (the Cockpit page's generated files, the manual pages).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake --preset bench -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build --preset bench -j"$(nproc)"

# The install, and the bench programs beside it, in a folder every user may
# read: the unprivileged run below starts them too.
prefix="$(mktemp -d "${TMPDIR:-/tmp}/velora-bench-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
chmod 755 "$prefix"
cmake --install build-bench --prefix "$prefix" >/dev/null
mkdir "$prefix/bench"
for program in paired_bench memory_probe cli_bench read_file startup_bench startup_minimal libframe_probe.so; do
  cp build-bench/bench/"$program" "$prefix/bench/"
done
chmod -R a+rX "$prefix"

# as_each PART COMMAND...: COMMAND as this user and, when this is root, once
# more as nobody, in a temporary folder and home of nobody's own.
as_each() {
  local part=$1
  shift
  echo
  echo "== $part, as $(id -un) (uid $(id -u))"
  "$@"
  if [ "$(id -u)" -ne 0 ]; then
    echo "(the same as root skipped: this run is not root's)"
    return
  fi
  local home
  home=$(mktemp -d "${TMPDIR:-/tmp}/velora-bench-user.XXXXXX")
  chown nobody:nogroup "$home"
  echo
  echo "== $part, as nobody (uid $(id -u nobody))"
  local status=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- \
    env HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home" LANG="${LANG:-C.UTF-8}" PATH="$PATH" \
    "$@" || status=$?
  rm -rf "$home"
  return "$status"
}

echo "== machine"
echo "$(nproc) cores; CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" \
  "(family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' '), model $(grep -m1 '^model' /proc/cpuinfo | grep -v name | cut -d: -f2 | tr -d ' '));" \
  "flags: $(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -xE 'avx2|erms|fsrm' | tr '\n' ' ')"
echo "load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"

quick_flag=()
[ "$quick" = 0 ] || quick_flag=(--quick)
as_each "options store, paired per round" \
  "$prefix/bench/paired_bench" "${quick_flag[@]}" --rounds-scale "$scale" "${against[@]}"

cli_rounds=$(awk -v s="$scale" -v q="$quick" 'BEGIN { r = q ? 3 : int(5 * s); print (r < 1 ? 1 : r) }')
as_each "velora-options: start-up against a C read, peak memory beside the store's own save, and --stdin, paired per round" \
  "$prefix/bench/cli_bench" "$prefix/bin/velora-options" "$prefix/bench/memory_probe" --rounds "$cli_rounds" \
  "${quick_flag[@]}"

# On X11 (a virtual display, no window manager), as the editor is used, and
# on the offscreen platform of the earlier figures.
start_rounds=100
[ "$quick" = 0 ] || start_rounds=5
as_each "start-up of the installed editor on X11 (xcb), paired per round" \
  xvfb-run -a -s "-nolisten tcp -screen 0 1280x1024x24" "$prefix/bench/startup_bench" "$prefix/bin/velora-properties" "$start_rounds" xcb
if [ "$quick" = 0 ]; then
  as_each "start-up of the installed editor on the offscreen platform, paired per round" \
    "$prefix/bench/startup_bench" "$prefix/bin/velora-properties" "$start_rounds" offscreen
fi

echo
echo "== one-key save through the settings service against a direct one, paired per round"
if [ "$(id -u)" -eq 0 ]; then
  ./scripts/deps.sh test >/dev/null
  tests/service/service-test.sh --bench build-bench/bench/service_bench "$([ "$quick" = 0 ] && echo 200 || echo 10)" . \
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
