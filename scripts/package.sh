#!/usr/bin/env bash
# Builds the Debian package alone, with Debian's hardening flags:
#   scripts/package.sh        ->  build-package/velora-properties_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset package -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package -j"$(nproc)"
rm -f build-package/velora-properties_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/velora-properties_*.deb
