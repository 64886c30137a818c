#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build,
# the benchmarks in their quick mode, the Ansible module, the Debian package
# (twice more, to show it is reproducible), the installed package where
# that is wanted, and the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
# One line per step with its result and time; each step's whole output in
# build-tests/logs/STEP.log, whose end is shown when the step fails.
# VERBOSE=1 shows every step's output as it runs.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
logs=build-tests/logs
mkdir -p "$logs"

# step NAME SUMMARY COMMAND...: runs COMMAND with its output in NAME.log;
# SUMMARY is a pattern for the lines of that log that go on the step's line.
step() {
  local name=$1 summary=$2 log=$logs/$1.log start=$SECONDS rc=0
  shift 2
  if [ -n "${VERBOSE:-}" ]; then
    set +e
    "$@" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
  else
    "$@" >"$log" 2>&1 || rc=$?
  fi
  local said=""
  [ -z "$summary" ] || said=$(grep -hE "$summary" "$log" | paste -sd ';' | sed 's/;/; /g' || true)
  printf '%-16s %-6s %4d s  %s\n' "$name" "$([ $rc -eq 0 ] && echo ok || echo FAILED)" $((SECONDS - start)) "$said"
  if [ $rc -ne 0 ]; then
    [ -n "${VERBOSE:-}" ] || tail -n 40 "$log" >&2
    echo "test.sh: the step '$name' failed ($rc); its whole output: $log" >&2
    exit $rc
  fi
}
skipped() { printf '%-16s %-6s %4s    %s\n' "$1" skipped - "$2"; }

configure() { cmake --preset "$1" "${configure_flags[@]}"; }
compile() { cmake --build --preset "$1" -j"$jobs"; }
build() { configure "$1" && compile "$1"; }
# These run as a step's command, where set -e does not hold: each failure
# is passed on by hand.
tests() {
  local rc=0
  ctest --preset "$1" -j"$jobs" || rc=$?
  # What the crash, soak and concurrency tests counted, for the log.
  grep -hE '^(survived [0-9]+ kills|[0-9]+ random saves checked|[0-9]+ concurrent saves)' \
    "build-$1/Testing/Temporary/LastTest.log" || true
  return $rc
}
package() { ./scripts/package.sh && ./scripts/check-install.sh build-tests build-package; }
cockpit_page() { ./scripts/deps.sh cockpit && ./scripts/check-cockpit-page.sh build-package build-tests; }

# VELORA_EMULATED: scripts/cross-check.sh runs this under user-mode
# emulation (qemu-user) for the ARM builds, where a step costs ten to twenty
# times its native time. There it builds, runs the tests and builds the
# package once (autopkgtest then installs and tries it); what does not
# depend on the processor stays with the native run, said on its line.
emulated=${VELORA_EMULATED:+1}
native_only() { skipped "$1" "under emulation: $2; the native run does it"; }
# Under emulation the tests' build leaves out the debugging information
# (-g): the compiler makes the same code without it, and writing it, and
# linking it, is about a third of the build's time. The package keeps
# Debian's own flags.
configure_flags=()
[ -z "$emulated" ] || configure_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")

needs=(test run package)
[ -n "$emulated" ] || needs+=(ansible)
step dependencies "^Installing" ./scripts/deps.sh "${needs[@]}"
step configure "" configure tests
step build "" compile tests
step tests "tests passed" tests tests
# Every benchmark built as scripts/bench.sh builds it and run for a few
# rounds, so that none breaks unseen; its figures are not judged here (no
# step fails on a time). Under emulation it would be one more whole build.
if [ -n "$emulated" ]; then
  native_only bench "one more build of every program, optimised, and runs that time nothing under qemu"
else
  step bench "^\(the same as root skipped" ./scripts/bench.sh --quick
fi
if [ -n "$emulated" ]; then
  native_only ansible "the module's checks and ansible-test sanity are Python, the same on every processor"
else
  step ansible "" ./scripts/check-ansible.sh build-tests/cli/velora-options
fi
step package "^build-package/.*\.deb$|^exposure" package
if [ -n "$emulated" ]; then
  native_only reproducible "two more builds of the same package"
else
  step reproducible "^identical" ./scripts/reproducible-check.sh
fi
# Installing the package for real, with users and a group of its own, changes
# the system: only where that is wanted (CI, or the throw-away chroot of
# scripts/fresh-debian-check.sh).
if [ -n "$emulated" ]; then
  native_only system "it builds the package once more for its upgrade"
  native_only booted "systemd-nspawn boots another architecture's system only through emulation of every process"
  # Chromium under user-mode emulation would take far longer than the whole
  # run; the page is the same on every architecture.
  native_only cockpit "Chromium does not run in a useful time under user-mode emulation; the page is architecture-independent"
elif [ "$(id -u)" -eq 0 ] && [ -n "${CI:-}" ]; then
  step system "" ./scripts/check-package-system.sh build-package
  step booted "^booted system|^the namespace test passed in a chroot" ./scripts/check-booted-system.sh build-package build-tests
  step cockpit "^the settings service|^page_test" cockpit_page
else
  skipped system "installing the package with test users and a group runs as root with CI set"
  skipped booted "booting a Debian 12 in a container and installing the package there runs as root with CI set"
  skipped cockpit "the Cockpit page's browser test installs the packages and makes users: root with CI set"
fi

# LeakSanitizer cannot run under user-mode emulation.
if [ -n "$emulated" ]; then
  skipped sanitizers "LeakSanitizer cannot run under user-mode emulation"
  exit 0
fi
step sanitizer-build "" build sanitizers
step sanitizer-tests "tests passed" tests sanitizers
