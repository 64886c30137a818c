#!/usr/bin/env bash
# Installs the Debian packages a task needs and that are missing:
#   scripts/deps.sh build | test | run | fuzz | bench | package
# Uses apt-get as root and sudo otherwise; does nothing when all are there.
set -euo pipefail

# Qt Linguist's tools build the translations in.
packages=(cmake g++ make qt6-base-dev qt6-tools-dev qt6-l10n-tools)
# What the editor needs to show itself: the platform plugins, a Latin and a
# Chinese font, and the SVG plugins for its icon.
run=(qt6-qpa-plugins fonts-dejavu-core fonts-wqy-microhei libqt6svg6)
for need in "$@"; do
  case "$need" in
    build) ;;
    test) packages+=(googletest libgtest-dev libbenchmark-dev libinih-dev pkg-config strace ansible-core "${run[@]}") ;;
    run) packages+=("${run[@]}") ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(libbenchmark-dev libinih-dev pkg-config) ;;
    # file: CPack's Debian generator looks at every file with it.
    package) packages+=(dpkg-dev debhelper lintian desktop-file-utils appstream mandoc adduser) ;;
    *) echo "deps.sh: unknown need '$need'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt=(apt-get)
elif command -v sudo >/dev/null; then
  apt=(sudo apt-get)
else
  echo "deps.sh: these packages are missing and there is no sudo: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
