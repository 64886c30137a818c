#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build,
# then the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh test run package
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELORA_BUILD_GUI=ON -DVELORA_BUILD_TESTS=ON -DVELORA_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600
grep -hE '^(survived [0-9]+ kills|[0-9]+ random saves checked)' build/Testing/Temporary/LastTest.log || true

echo "== install and package"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVELORA_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELORA_BUILD_TESTS=OFF -DVELORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j"$jobs" --target velora-properties
./scripts/check-install.sh build build-package

echo "== build with sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELORA_SANITIZE=ON -DVELORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900
