#!/usr/bin/env bash
# Tries the README's two commands as a newcomer would, on a minimal fresh
# Debian 12: makes one with debootstrap --variant=minbase in a temporary
# folder, clones this project into it, and runs inside it with chroot
#   apt-get build-dep ./ and dpkg-buildpackage -us -uc -b, as a packager
#               would, in a clone of its own on the bare system (so that
#               debian/control's Build-Depends are shown to be complete)
#   ./run.sh    (expects the no-display message and exit code 2)
#   ./test.sh   (with CI set, so the package is also installed for real;
#                it builds the package with dpkg-buildpackage after
#                apt-get build-dep of the tree)
#   autopkgtest on the package that ./test.sh built (the null runner: the
#                chroot is the testbed; member-save starts a system bus and
#                polkitd of its own there, in a private mount namespace, and
#                a member saves through the service)
# prints ./test.sh's steps, the package checks' findings, lintian on the
# .changes and autopkgtest's summary, then removes every mount and the folder. Needs root. The Debian mirror is
# the one this machine's apt uses.
#   scripts/fresh-debian-check.sh [ARCH]     (ARCH: the machine's own by default)
# With VELORA_CHECK_LOGS=FOLDER, the logs of every step (./test.sh's, the
# tests' whole output, debootstrap's, autopkgtest's) are kept there, passed
# or failed, before the system goes.
# With VELORA_EMULATED set (scripts/cross-check.sh, another architecture
# under qemu-user), only ./test.sh (which knows it is emulated and builds
# the package once) and autopkgtest on its package run; the packager's build
# on the bare system and ./run.sh stay with the native run, and lintian runs
# natively, from outside, on the package built inside. dpkg there does not
# sync each file (the system is thrown away after the run) and man-db
# builds no index, as in Debian's own build chroots: under qemu both cost
# minutes and prove nothing about the project.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
arch=${1:-$(dpkg --print-architecture)}
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian-check: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
./scripts/deps.sh debootstrap

# The mirror of this machine's own bookworm sources.
mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri { print uri; exit }' \
           /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || { echo "fresh-debian-check: no bookworm mirror in this machine's apt sources" >&2; exit 2; }

work=$(mktemp -d /var/tmp/fresh-debian.XXXXXX)
root=$work/root
unmount_all() {
  # Deepest first; what a test left mounted goes too.
  findmnt -rno TARGET | grep -F "$root" | sort -r | while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
}
keep_logs() {
  [ -n "${VELORA_CHECK_LOGS:-}" ] || return 0
  mkdir -p "$VELORA_CHECK_LOGS"
  cp "$work"/*.log "$VELORA_CHECK_LOGS/" 2>/dev/null || true
  cp -r "$root/project/build-tests/logs" "$VELORA_CHECK_LOGS/test.sh" 2>/dev/null || true
  cp "$root/project/build-tests/Testing/Temporary/LastTest.log" "$VELORA_CHECK_LOGS/LastTest.log" 2>/dev/null || true
  cp "$root/project/build-package/build.log" "$VELORA_CHECK_LOGS/package-build.log" 2>/dev/null || true
}
cleanup() {
  keep_logs
  unmount_all
  if findmnt -rno TARGET | grep -qF "$root"; then
    echo "fresh-debian-check: mounts are left under $root; not removing it" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
start=$(date +%s)
# One line per phase with its wall-clock time, for seeing where a run goes.
phase_start=$SECONDS
phase() { printf 'time: %-28s %5d s\n' "$1" $((SECONDS - phase_start)); phase_start=$SECONDS; }

echo "== debootstrap --variant=minbase bookworm ($arch)"
debootstrap --variant=minbase --arch="$arch" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log" >&2; exit 1; }
phase debootstrap
if [ -n "${VELORA_EMULATED:-}" ]; then
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  echo 'man-db man-db/auto-update boolean false' | chroot "$root" debconf-set-selections
fi
# The same sources and apt settings as this machine, and its name service.
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null && rm -f "$root/etc/apt/sources.list" || true
cp /etc/apt/apt.conf.d/* "$root/etc/apt/apt.conf.d/" 2>/dev/null || true
cp /etc/resolv.conf /etc/hosts "$root/etc/"
# The certificate authorities this machine adds to the system's (a proxy's,
# where its connections pass one): the chroot's ca-certificates takes them in
# when it is installed, so that npm (axe-core for the Cockpit page's test)
# reaches its registry as it does here.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi

# The chroot's root is a private mount point of its own, so that the tests
# inside can make their namespaces private there (unshare refuses a root
# that is no mount point) and nothing they mount reaches this machine.
mount --bind "$root" "$root"
mount --make-private "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
git clone --quiet "$src" "$root/project"
git clone --quiet "$src" "$root/packager/velora-properties"
phase "mounts and clones"

# Each command in the chroot runs in a PID namespace of its own, with a /proc
# of that namespace: a chroot alone shares this machine's processes, and a
# maintainer script there stops daemons by executable name (polkitd's runs
# start-stop-daemon --stop --exec /usr/lib/polkit-1/polkitd), which would
# reach this machine's own polkitd and any test's.
inside() {
  unshare --pid --fork --mount-proc="$root/proc" chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 CI=1 ${VELORA_EMULATED:+VELORA_EMULATED=1} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /project && $1" </dev/null
}

if [ -z "${VELORA_EMULATED:-}" ]; then
  echo "== apt-get build-dep ./ and dpkg-buildpackage -us -uc -b on the bare system"
  set +e
  inside 'cd /packager/velora-properties && . scripts/apt-wait.sh && apt_get update -qq && apt_get build-dep -y -qq ./ && dpkg-buildpackage -us -uc -b -jauto' \
    >"$work/packager.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -30 "$work/packager.log" >&2
    echo "fresh-debian-check: the package did not build with its build dependencies alone ($rc)" >&2
    exit 1
  fi
  (cd "$root/packager" && ls ./*.deb ./*.changes) | sed 's|^\./|built: |'
  phase "packager's build"
fi

if [ -z "${VELORA_EMULATED:-}" ]; then
  echo "== ./run.sh in the fresh system"
  set +e
  inside ./run.sh >"$work/run.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 2 ] || ! grep -q "no display" "$work/run.log"; then
    tail -30 "$work/run.log" >&2
    echo "fresh-debian-check: ./run.sh ended with $rc, not with its no-display message and 2" >&2
    exit 1
  fi
  echo "./run.sh built the editor and stopped with its no-display message (exit 2)"
  phase ./run.sh
fi

echo "== ./test.sh in the fresh system"
set +e
inside ./test.sh >"$work/test.log" 2>&1
rc=$?
set -e
cat "$work/test.log"
phase ./test.sh
logs=$root/project/build-tests/logs
# Which tests skipped themselves, and why.
awk '/The following tests did not run:/ { on = 1; next } on && /^\t/ { print "did not run:" $0; next } { on = 0 }' \
  "$logs/tests.log" 2>/dev/null || true
if [ $rc -ne 0 ]; then
  echo "fresh-debian-check: ./test.sh failed ($rc)" >&2
  exit 1
fi
echo "== what the package checks found"
for log in package reproducible system; do
  [ ! -f "$logs/$log.log" ] || grep -vE '^(N: |build-package/)' "$logs/$log.log" || true
done
if [ -z "${VELORA_EMULATED:-}" ]; then
  echo "== lintian --pedantic -I on the .changes (source and binary)"
  inside 'lintian --pedantic -I --allow-root --tag-display-limit 0 build-package/velora-properties_*.changes' || true
  phase lintian
else
  # What check-install.sh holds the package to natively: no error or
  # warning, pedantic included; this machine's lintian reads the other
  # architecture's package as well.
  echo "== lintian --pedantic -I on the .changes (source and binary), run natively"
  changes=$(ls "$root"/project/build-package/velora-properties_*.changes | head -n1)
  rc=0
  lintian --pedantic -I --allow-root --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>&1 || rc=$?
  cat "$work/lintian.log"
  # 1: it found errors (shown above); anything else: it could not check.
  if [ $rc -gt 1 ]; then
    echo "fresh-debian-check: lintian could not check the $arch package ($rc)" >&2
    exit 1
  fi
  if grep -qE '^[EW]: ' "$work/lintian.log"; then
    echo "fresh-debian-check: lintian reports errors or warnings on the $arch package" >&2
    exit 1
  fi
  phase "lintian (native)"
fi
echo "== autopkgtest (null runner) on $(cd "$root/project" && ls build-package/velora-properties_*_"$arch".deb)"
set +e
inside './scripts/deps.sh autopkgtest' >"$work/autopkgtest.log" 2>&1
rc=$?
phase "autopkgtest installed"
if [ $rc -eq 0 ]; then
  inside 'autopkgtest -B '"${VELORA_EMULATED:+--env=VELORA_EMULATED=1 }"'build-package/velora-properties_*_'"$arch"'.deb . -- null' \
    >>"$work/autopkgtest.log" 2>&1
  rc=$?
fi
set -e
phase autopkgtest
# Under emulation member-save skips itself (debian/tests/member-save says
# why): autopkgtest's 2 says that a test was skipped, which passes there
# when the two others passed and member-save is the one. A failure is 4.
if [ -n "${VELORA_EMULATED:-}" ] && [ $rc -eq 2 ] &&
   grep -qE '^command-line +PASS' "$work/autopkgtest.log" && grep -qE '^editor +PASS' "$work/autopkgtest.log" &&
   grep -qE '^member-save +SKIP' "$work/autopkgtest.log"; then
  rc=0
fi
# The member's save through the service, on the bus the test started for itself.
grep -hE '^(member-save: |a member of velora-config saved)' "$work/autopkgtest.log" || true
sed -n '/@@@@ summary/,/^autopkgtest \[.*\]: [^t]/p' "$work/autopkgtest.log" | grep -vE '^autopkgtest \[' || true
if [ $rc -ne 0 ]; then
  tail -40 "$work/autopkgtest.log" >&2
  echo "fresh-debian-check: autopkgtest failed ($rc)" >&2
  exit 1
fi
if [ -n "${VELORA_EMULATED:-}" ]; then
  passed="./test.sh under emulation and autopkgtest"
else
  passed="both commands and autopkgtest"
fi
echo "fresh-debian-check: $passed passed on a minimal Debian 12 ($arch) in $(( $(date +%s) - start )) s"
