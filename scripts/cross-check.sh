#!/usr/bin/env bash
# The tree on the devices' own processors: a minimal Debian 12 of another
# architecture, made with debootstrap and run through qemu-user-static
# (binfmt), in which this project's ./test.sh builds, tests and packages it.
#   scripts/cross-check.sh arm64|armhf      (root)
# Under emulation ./test.sh skips the sanitizer build (LeakSanitizer cannot
# run there); everything else, the package included, runs as on a device.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
case "$arch" in
  arm64) qemu=aarch64 ;;
  armhf) qemu=arm ;;
  *) echo "usage: scripts/cross-check.sh arm64|armhf" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "cross-check: needs root (debootstrap, binfmt, chroot)" >&2; exit 2; }

missing=()
for p in debootstrap qemu-user-static binfmt-support; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The kernel runs the other architecture's programs through qemu.
[ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
update-binfmts --enable "qemu-$qemu" >/dev/null 2>&1 || true
grep -q enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" \
  || { echo "cross-check: the binfmt entry qemu-$qemu is not enabled" >&2; exit 1; }

VELORA_EMULATED=1 exec ./scripts/fresh-debian-check.sh "$arch"
