#!/usr/bin/env bash
# The tree on the devices' own processors: a minimal Debian 12 of another
# architecture, made with debootstrap and run through qemu-user-static
# (binfmt), in which this project's ./test.sh builds it, runs the tests,
# builds the package once, and autopkgtest installs that package and tries
# it.
#   scripts/cross-check.sh arm64|armhf      (root)
# Under emulation a step costs ten to twenty times its native time, so what
# does not depend on the processor stays with the native run (./test.sh and
# scripts/fresh-debian-check.sh on this machine's own architecture):
#  - the package's build dependencies on a bare system, and the two
#    reproducibility builds (the package's own build, the same on every
#    architecture);
#  - the Ansible module's checks and its ansible-test sanity checks (Python
#    that drives velora-options, the same text on every architecture);
#  - the package installed for real with test users and a group, which also
#    rebuilds it (autopkgtest installs the one package instead);
#  - the sanitizer build (LeakSanitizer cannot run under user-mode
#    emulation).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
case "$arch" in
  arm64) qemu=aarch64 ;;
  armhf) qemu=arm ;;
  *) echo "usage: scripts/cross-check.sh arm64|armhf" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "cross-check: needs root (debootstrap, binfmt, chroot)" >&2; exit 2; }

./scripts/deps.sh emulation
# The kernel runs the other architecture's programs through qemu.
[ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
update-binfmts --enable "qemu-$qemu" >/dev/null 2>&1 || true
grep -q enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" \
  || { echo "cross-check: the binfmt entry qemu-$qemu is not enabled" >&2; exit 1; }

VELORA_EMULATED=1 exec ./scripts/fresh-debian-check.sh "$arch"
