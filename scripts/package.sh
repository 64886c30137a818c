#!/usr/bin/env bash
# Builds the Debian source and binary packages with dpkg-buildpackage (as
# root or not) from a copy of the tree's files (tracked and new ones, no
# build folders), so that the tree stays as it was and everything lands in
# one folder:
#   scripts/package.sh [OUTDIR]      (OUTDIR: build-package by default)
#   -> OUTDIR/velora-properties_<version>_<arch>.deb, .changes, .dsc, .tar.xz,
#      .buildinfo, the -dbgsym package, and build.log
# Straight from the tree, dpkg-buildpackage -us -uc -b builds the same
# package and leaves it beside the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-package}
./scripts/deps.sh package
version=$(dpkg-parsechangelog -S Version)
src=$out/velora-properties-$version
mkdir -p "$out"
rm -rf "$src"
rm -f "$out"/velora-properties_* "$out"/velora-properties-dbgsym_* "$out"/cockpit-velora-properties_*
mkdir "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build-*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi
if ! (cd "$src" && dpkg-buildpackage -us -uc -jauto) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log: $out/build.log" >&2
  exit 1
fi
rm -rf "$src"
ls "$out"/velora-properties_*.deb "$out"/cockpit-velora-properties_*.deb
