#!/usr/bin/env bash
# The tree on the devices' own processors: a minimal Debian 12 of another
# architecture, made with debootstrap and run through qemu-user-static
# (binfmt), in which this project's ./test.sh builds it, runs the tests,
# builds the package once, and autopkgtest installs that package and tries
# it.
#   scripts/cross-check.sh ARCH...      (root; ARCH: arm64, armhf, or all for both)
# Several architectures run side by side, each in a fresh system of its own,
# each one's whole output in a log of its own; the check fails when any of
# them fails, and says each one's result and time.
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
#    emulation);
#  - lintian, which reads the package's files the same on every processor:
#    it runs here, natively, on the package built inside.
# What qemu-user cannot do, the tests skip under emulation with their
# reason: ptrace (the strace tests), the mount IDs statx gives, an address
# limit, a screen reader's session; the service test's bus runs as root
# there (a setuid helper gets no root rights under qemu-user), and
# autopkgtest's member-save skips itself (no entering another mount
# namespace). Every other test of the tests preset runs.
# Each architecture's phases are timed ("time:" lines), and each one's
# ./test.sh steps say their own times. The system is debootstrapped afresh
# every run (about two minutes, the two side by side): a kept copy would
# save that but no longer show that a minimal system of the mirror's
# packages of the day is enough.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- ""
[ "$*" != all ] || set -- arm64 armhf
declare -A qemu
for arch in "$@"; do
  case "$arch" in
    arm64) qemu[$arch]=aarch64 ;;
    armhf) qemu[$arch]=arm ;;
    *) echo "usage: scripts/cross-check.sh arm64|armhf|all..." >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "cross-check: needs root (debootstrap, binfmt, chroot)" >&2; exit 2; }

./scripts/deps.sh emulation
# The kernel runs the other architecture's programs through qemu.
[ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
for arch in "$@"; do
  update-binfmts --enable "qemu-${qemu[$arch]}" >/dev/null 2>&1 || true
  grep -q enabled "/proc/sys/fs/binfmt_misc/qemu-${qemu[$arch]}" \
    || { echo "cross-check: the binfmt entry qemu-${qemu[$arch]} is not enabled" >&2; exit 1; }
done

export VELORA_EMULATED=1
[ $# -gt 1 ] || exec ./scripts/fresh-debian-check.sh "$1"

logs=$(mktemp -d /var/tmp/cross-check.XXXXXX)
declare -A pid
stop() {
  for arch in "${!pid[@]}"; do kill -TERM "${pid[$arch]}" 2>/dev/null || true; done
  wait
  exit 130
}
trap stop INT TERM
start=$SECONDS
for arch in "$@"; do
  VELORA_CHECK_LOGS=$logs/$arch ./scripts/fresh-debian-check.sh "$arch" >"$logs/$arch.log" 2>&1 &
  pid[$arch]=$!
  echo "cross-check: $arch started; its output: $logs/$arch.log, its steps' logs in $logs/$arch/"
done
failed=0
declare -A rc took
for arch in "$@"; do
  rc[$arch]=0
  wait "${pid[$arch]}" || rc[$arch]=$?
  took[$arch]=$((SECONDS - start))
done
trap - INT TERM
for arch in "$@"; do
  echo "== $arch"
  grep -E '^time: |^fresh-debian-check: ' "$logs/$arch.log" || true
  if [ "${rc[$arch]}" -ne 0 ]; then
    tail -40 "$logs/$arch.log"
    failed=1
  fi
done
for arch in "$@"; do
  printf 'cross-check: %-6s %-6s %5d s\n' "$arch" "$([ "${rc[$arch]}" -eq 0 ] && echo passed || echo FAILED)" "${took[$arch]}"
done
echo "cross-check: all in $((SECONDS - start)) s; each one's output: $logs"
exit $failed
