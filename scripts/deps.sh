#!/usr/bin/env bash
# Installs the Debian packages a task needs and that are missing:
#   scripts/deps.sh build | test | ansible | run | fuzz | bench | package | system | autopkgtest | debootstrap | booted | emulation | screen-reader | screenshots | cockpit
# package also installs the package's build dependencies from debian/control
# (apt-get build-dep) when they are not all there. Uses apt-get as root and
# sudo otherwise; does nothing when all are there. When another apt or dpkg
# holds the lock (an unattended upgrade, another terminal), it says so and
# waits for it, up to ten minutes (scripts/apt-wait.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Qt Linguist's tools build the translations in; python3 runs the scripts
# that make the tool's manual page and the Cockpit page's data; the
# service writes its audit lines to the journal (libsystemd) and sets its
# bus connection's read-ahead (libdbus), both found by pkg-config.
packages=(cmake g++ make python3 qt6-base-dev qt6-tools-dev qt6-l10n-tools libsystemd-dev libdbus-1-dev pkg-config)
# What the editor needs to show itself: the platform plugins, a Latin and a
# Chinese font (its window icon is PNG, read by Qt itself), and Qt's own
# texts in Chinese (a message box's OK).
run=(qt6-qpa-plugins fonts-dejavu-core fonts-wqy-microhei qt6-translations-l10n)
builddep=false
for need in "$@"; do
  case "$need" in
    build) ;;
    # The screen-reader test: a virtual display, a window manager, the
    # accessibility bus and its Python client, and keys pressed from outside;
    # the settings service's test: a system bus with its activation helper,
    # polkitd, a Python client, namespaces and test users; the sheet's
    # geometry test: the fonts Debian ships (Liberation, Nimbus, Noto CJK);
    # the C library's Chinese messages and the locale sources to build zh_CN.UTF-8.
    test) packages+=(googletest libgtest-dev libbenchmark-dev libinih-dev pkg-config strace "${run[@]}"
                     xvfb xauth openbox at-spi2-core dbus-daemon python3-pyatspi xdotool
                     dbus polkitd python3-dbus python3-gi util-linux passwd
                     fonts-liberation2 fonts-urw-base35 fonts-noto-cjk locales libc-l10n) ;;
    # scripts/check-ansible.sh: the module across a fleet, and for its
    # ansible-test sanity checks Debian's linters.
    ansible) packages+=(ansible-core ansible-lint pylint python3-pycodestyle yamllint python3-voluptuous) ;;
    run) packages+=("${run[@]}") ;;
    # scripts/screen-reader-check.sh: Orca, speaking into speech-dispatcher.
    screen-reader) packages+=(orca speech-dispatcher) ;;
    # scripts/screenshots.sh: an X server, a Wayland compositor and Qt's
    # Wayland platform, and an Arial-metric font (Qt's VNC platform is in
    # qt6-qpa-plugins).
    screenshots) packages+=(xvfb xauth weston qt6-wayland fonts-urw-base35) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # scripts/bench.sh: the editor's start-up on a virtual X display.
    bench) packages+=(libbenchmark-dev libinih-dev pkg-config xvfb xauth) ;;
    # dpkg-buildpackage and the package's checks.
    # Under emulation (scripts/cross-check.sh) lintian runs outside, natively,
    # on the package built inside: its Perl and the modules it brings
    # (certificates, a web client) cost minutes to install under qemu and
    # their checks read the package's files the same on every processor.
    # systemd-analyze rates the service's unit.
    package) packages+=(dpkg-dev debhelper desktop-file-utils appstream mandoc adduser systemd); builddep=true
             [ -n "${VELORA_EMULATED:-}" ] || packages+=(lintian) ;;
    # scripts/check-package-system.sh: the system bus and polkitd that the
    # installed package saves through, started there in a namespace of its
    # own, a virtual display with keys pressed from outside for the editor,
    # and git for the tree of 1.0.1, whose package it builds.
    system) packages+=(dbus polkitd xvfb xauth xdotool git) ;;
    autopkgtest) packages+=(autopkgtest) ;;
    # The Cockpit page's test: Cockpit, Debian's Chromium driven by
    # Selenium, a system bus and polkitd, the D-Bus stand-in's Python
    # modules, Chinese glyphs for the screenshots, sudo for the
    # administrator's administrative access, systemd for busctl (the bus's
    # record of the page's calls), and npm for axe-core and the check of the
    # page's PatternFly files (where no npm is on PATH already).
    cockpit) packages+=(cockpit-ws cockpit-bridge cockpit-system chromium chromium-driver python3-selenium
                        python3-dbus python3-gi dbus-daemon polkitd fonts-noto-cjk sudo systemd)
             command -v npm >/dev/null || packages+=(npm) ;;
    debootstrap) packages+=(debootstrap) ;;
    # scripts/check-booted-system.sh: a Debian 12 booted with systemd in a
    # container.
    booted) packages+=(debootstrap systemd-container chromium chromium-driver python3-selenium) ;;
    # scripts/cross-check.sh: another architecture's programs run through qemu.
    # lintian: the emulated package's lintian check runs natively.
    emulation) packages+=(debootstrap qemu-user-static binfmt-support lintian) ;;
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

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "deps.sh: packages are missing and there is no sudo: ${missing[*]}${missing[*]:+ }$($builddep && echo "(and the build dependencies in debian/control)")" >&2
  exit 1
fi
. scripts/apt-wait.sh

echo "Installing: ${missing[*]}${missing[*]:+ }$($builddep && echo "the build dependencies in debian/control" || true)"
apt_get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $builddep && ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  apt_get build-dep -y -qq --no-install-recommends ./
fi
