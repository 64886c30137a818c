#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build,
# then the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh test run package
jobs=$(nproc)

echo "== build"
cmake --preset tests >/dev/null
cmake --build --preset tests -j"$jobs"
echo "== tests"
ctest --preset tests -j"$jobs"
grep -hE '^(survived [0-9]+ kills|[0-9]+ random saves checked|[0-9]+ concurrent saves)' \
  build-tests/Testing/Temporary/LastTest.log || true

echo "== install and package"
cmake --preset package >/dev/null
cmake --build --preset package -j"$jobs"
./scripts/check-install.sh build-tests build-package

echo "== build with sanitizers"
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers -j"$jobs"
echo "== tests with sanitizers"
ctest --preset sanitizers -j"$jobs"
