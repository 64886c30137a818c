#!/usr/bin/env bash
# Installs the Debian packages a task needs and that are missing:
#   scripts/deps.sh build | test | run | fuzz | bench | package | system | autopkgtest | debootstrap | screen-reader | cockpit
# package also installs the package's build dependencies from debian/control
# (apt-get build-dep) when they are not all there. Uses apt-get as root and
# sudo otherwise; does nothing when all are there. When another apt or dpkg
# holds the lock (an unattended upgrade, another terminal), it says so and
# waits for it, up to ten minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

# Qt Linguist's tools build the translations in.
packages=(cmake g++ make qt6-base-dev qt6-tools-dev qt6-l10n-tools)
# What the editor needs to show itself: the platform plugins, a Latin and a
# Chinese font (its window icon is PNG, read by Qt itself).
run=(qt6-qpa-plugins fonts-dejavu-core fonts-wqy-microhei)
builddep=false
for need in "$@"; do
  case "$need" in
    build) ;;
    # The screen-reader test: a virtual display, a window manager, the
    # accessibility bus and its Python client, and keys pressed from outside;
    # the Ansible sanity checks: Debian's linters; the settings service's
    # test: a system bus with its activation helper, polkitd, a Python
    # client, namespaces and test users.
    test) packages+=(googletest libgtest-dev libbenchmark-dev libinih-dev pkg-config strace ansible-core "${run[@]}"
                     xvfb xauth openbox at-spi2-core dbus-daemon python3-pyatspi xdotool
                     pylint python3-pycodestyle yamllint python3-voluptuous
                     dbus polkitd python3-dbus util-linux passwd) ;;
    run) packages+=("${run[@]}") ;;
    # scripts/screen-reader-check.sh: Orca, speaking into speech-dispatcher.
    screen-reader) packages+=(orca speech-dispatcher) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(libbenchmark-dev libinih-dev pkg-config) ;;
    # dpkg-buildpackage and the package's checks.
    package) packages+=(dpkg-dev debhelper lintian desktop-file-utils appstream mandoc adduser); builddep=true ;;
    # scripts/check-package-system.sh: the system bus and polkitd that the
    # installed package saves through, started there in a namespace of its
    # own, a virtual display with keys pressed from outside for the editor,
    # and git for the tree of 1.0.1, whose package it builds.
    system) packages+=(dbus polkitd xvfb xauth xdotool git) ;;
    autopkgtest) packages+=(autopkgtest) ;;
    # The Cockpit page's test: Cockpit, Debian's Chromium driven by
    # Selenium, a system bus and polkitd, the D-Bus stand-in's Python
    # modules, Chinese glyphs for the screenshots, and npm for axe-core
    # (where no npm is on PATH already).
    cockpit) packages+=(cockpit-ws cockpit-bridge cockpit-system chromium chromium-driver python3-selenium
                        python3-dbus python3-gi dbus-daemon polkitd fonts-noto-cjk)
             command -v npm >/dev/null || packages+=(npm) ;;
    debootstrap) packages+=(debootstrap) ;;
    *) echo "deps.sh: unknown need '$need'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if $builddep && command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps >/dev/null 2>&1; then
  builddep=false
fi
[ ${#missing[@]} -eq 0 ] && ! $builddep && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt=(apt-get)
elif command -v sudo >/dev/null; then
  apt=(sudo apt-get)
else
  echo "deps.sh: packages are missing and there is no sudo: ${missing[*]}${missing[*]:+ }$($builddep && echo "(and the build dependencies in debian/control)")" >&2
  exit 1
fi

# apt waits for the lock itself (DPkg::Lock::Timeout) but says nothing while
# it does; this says who holds it.
wait_seconds=600
say_who_waits() {
  local holder
  holder=$(lslocks -rn -o PID,PATH 2>/dev/null | awk '$2 ~ "^/var/lib/(dpkg/lock|apt/lists/lock)" { print $1; exit }' || true)
  if [ -n "$holder" ]; then
    echo "deps.sh: another package manager holds the lock (process $holder: $(ps -o args= -p "$holder" 2>/dev/null || true)); waiting up to $((wait_seconds / 60)) minutes for it" >&2
  fi
}
export DEBIAN_FRONTEND=noninteractive
lock=(-o DPkg::Lock::Timeout=$wait_seconds)

echo "Installing: ${missing[*]}${missing[*]:+ }$($builddep && echo "the build dependencies in debian/control" || true)"
say_who_waits
"${apt[@]}" "${lock[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  say_who_waits
  "${apt[@]}" "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
if $builddep && ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  say_who_waits
  "${apt[@]}" "${lock[@]}" build-dep -y -qq --no-install-recommends ./
fi
