#!/usr/bin/env bash
# Builds the Debian package twice with scripts/package.sh, from two copies of
# the tree in different folders, one after the other, under umask 022 and
# 002, in different time zones and locales, and checks that the packages
# (the program's and its debug symbols) are the same byte for byte. The
# caller sets nothing: what makes them the same is the package's own
# (debian/rules and dpkg-buildpackage). When they differ, diffoscope says
# where (installed for that, only then).
#   scripts/reproducible-check.sh      -> build-reproducible/
set -euo pipefail
cd "$(dirname "$0")/.."
top=build-reproducible
first=$top/first
second=$top/second/in/another/folder
rm -rf "$top"
mkdir -p "$first" "$second"
fail() { echo "reproducible-check: $*" >&2; exit 1; }

build() {
  local out=$1 mask=$2 zone=$3 lang=$4
  (umask "$mask" && env TZ="$zone" LANG="$lang" LC_ALL="$lang" ./scripts/package.sh "$out" >/dev/null) \
    || fail "the build in $out failed (its log: $out/build.log)"
}
build "$first" 022 UTC C.UTF-8
build "$second" 002 CST-8 POSIX

debs=$(cd "$first" && ls velora-properties*_*.deb cockpit-velora-properties_*.deb)
[ -n "$debs" ] || fail "no package in $first"
different=()
for deb in $debs; do
  [ -f "$second/$deb" ] || fail "the second build made no $deb"
  cmp -s "$first/$deb" "$second/$deb" || different+=("$deb")
  echo "$deb: $(sha256sum < "$first/$deb" | cut -c1-16) and $(sha256sum < "$second/$deb" | cut -c1-16)"
done
if [ ${#different[@]} -gt 0 ]; then
  if ! command -v diffoscope >/dev/null; then
    echo "The builds differ; installing diffoscope to show where." >&2
    . scripts/apt-wait.sh
    apt_get install -y -qq --no-install-recommends diffoscope-minimal >&2 \
      || fail "the builds differ (${different[*]}), and diffoscope could not be installed"
  fi
  for deb in "${different[@]}"; do
    diffoscope --text - "$first/$deb" "$second/$deb" | head -n 200 >&2 || true
  done
  fail "the two builds differ: ${different[*]}"
fi
echo "identical: two builds in different folders, umask 022 and 002, TZ UTC and CST-8, C.UTF-8 and POSIX locales"
