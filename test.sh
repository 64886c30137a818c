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

echo "== the Ansible module across a fleet"
./scripts/check-ansible.sh build-tests/cli/velora-options

echo "== install and package"
./scripts/package.sh >/dev/null
./scripts/check-install.sh build-tests build-package
# Installing the package for real, with users and a group of its own, changes
# the system: only where that is wanted (CI, or the throw-away chroot of
# scripts/fresh-debian-check.sh).
if [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then
  ./scripts/check-package-system.sh build-package
else
  echo "skipped: installing the package with test users and a group (runs as root with CI set)"
fi

# LeakSanitizer cannot run under user-mode emulation (qemu-user), which
# scripts/cross-check.sh uses for the ARM builds and says with VELORA_EMULATED.
if [ -n "${VELORA_EMULATED:-}" ]; then
  echo "skipped: the build with sanitizers (LeakSanitizer cannot run under user-mode emulation)"
  exit 0
fi
echo "== build with sanitizers"
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers -j"$jobs"
echo "== tests with sanitizers"
ctest --preset sanitizers -j"$jobs"
