#!/usr/bin/env bash
# The package on a Debian 12 booted with systemd as PID 1: a fresh
# debootstrap (one per run, in the package's build folder), booted once in
# systemd-nspawn, the package installed there, and on that one system:
#  - the bus has systemd start velora-propertiesd.service when a member of
#    velora-config saves with velora-options, and with the editor's own
#    client (offscreen) where the tests' build is given;
#  - a user outside the group is refused;
#  - systemctl show and the running process confirm the sandbox (one
#    capability, no new privileges, the system call filter, the limits);
#  - the journal holds the audit line of the member's save (once the
#    installed service writes one) and nowhere the token's value;
#  - a dpkg-statoverride naming another owner is warned about, and a save
#    of that file is refused;
#  - after a reinstall (an upgrade's scripts) the service is stopped and no
#    process runs a deleted velora-propertiesd;
#  - in Cockpit (its cockpit-ws on loopback, this machine's Chromium), an
#    administrator in sudo who is not a member and has not turned on
#    administrative access: polkit asks her session's agent, which does not
#    prompt, and the page says what would allow editing; then the shell's
#    administrative access dialog, with a wrong password and with hers
#    (tests/cockpit/admin_prompt_test.py).
# Then, on the same system's files as a plain chroot (its root no mount
# point) with the tree in root's 0700 home folder, tests/service's
# namespace test, while that chroot's start-stop-daemon stops polkitd by
# its executable beside it.
# Where systemd-nspawn cannot boot a system here, it says why and skips.
# Changes the system (a container booted, a package's files downloaded):
# run it only where that is wanted, as root.
#   scripts/check-booted-system.sh PACKAGE_BUILD_DIR [TESTS_BUILD_DIR]
set -euo pipefail
pkgbuild=$(cd "$1" && pwd)
tests=
[ -z "${2:-}" ] || tests=$(cd "$2" && pwd)
fail() { echo "check-booted-system: $*" >&2; exit 1; }
skip() { echo "booted system: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
cd "$(dirname "$0")/.."
src=$PWD
./scripts/deps.sh booted
# Booting a container and installing the package are the machine's to do
# one at a time, with the other checks that install it.
# One line per phase with its wall-clock time.
phase_start=$SECONDS
phase() { printf 'time: %-36s %4d s\n' "$1" $((SECONDS - phase_start)); phase_start=$SECONDS; }
mkdir -p /run/lock
exec 9>/run/lock/velora-package-system.lock
flock -w 1800 9 || fail "another check held the lock for half an hour"
phase "the machine-wide lock"

deb=$(ls "$pkgbuild"/velora-properties_*_"$(dpkg --print-architecture)".deb | head -n1)
[ -f "$deb" ] || fail "no package in $pkgbuild"
mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri { print uri; exit }' \
           /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || fail "no bookworm mirror in this machine's apt sources"

root=$pkgbuild/booted-debian
work=$(mktemp -d)
nspawn= pid= stopper=
unmount_all() {
  # (No mount left is no failure: grep finds nothing.)
  { findmnt -rno TARGET | grep -F "$root/" || true; } | sort -r | while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
}
poweroff() {
  [ -n "$nspawn" ] || return 0
  nsenter -t "$pid" -a systemctl poweroff >/dev/null 2>&1 || kill "$nspawn" 2>/dev/null || true
  for _ in $(seq 120); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.5; done
  if kill -0 "$nspawn" 2>/dev/null; then
    kill -KILL "$nspawn" 2>/dev/null || true
  fi
  wait "$nspawn" 2>/dev/null || true
  nspawn= pid=
}
cleanup() {
  [ -z "$stopper" ] || kill "$stopper" 2>/dev/null || true
  poweroff
  unmount_all
  if findmnt -rno TARGET | grep -qF "$root/"; then
    echo "check-booted-system: mounts are left under $root; not removing it" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- one fresh Debian 12 for every case --------------------------------------
# The packages this machine's apt already holds are linked in, so that
# debootstrap and apt fetch only the rest (a link fails across file
# systems: then everything is fetched).
rm -rf --one-file-system "$root"
link_archives() {
  mkdir -p "$root/var/cache/apt/archives"
  find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -exec cp -l -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true
}
link_archives
debootstrap --variant=minbase --include=systemd-sysv,dbus bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
phase debootstrap
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null && rm -f "$root/etc/apt/sources.list" || true
cp /etc/apt/apt.conf.d/* "$root/etc/apt/apt.conf.d/" 2>/dev/null || true
cp /etc/resolv.conf /etc/hosts "$root/etc/"
echo velora-booted >"$root/etc/hostname"
echo "127.0.1.1 velora-booted" >>"$root/etc/hosts" # sudo resolves its host name
# The container shares this machine's network: Cockpit's own socket, which
# listens on every address, stays masked; the check starts cockpit-ws on
# loopback instead.
mkdir -p "$root/etc/systemd/system"
ln -sf /dev/null "$root/etc/systemd/system/cockpit.socket"
link_archives
page=$(ls "$pkgbuild"/cockpit-velora-properties_*_all.deb 2>/dev/null | head -n1 || true)
mkdir -p "$root/root/packages"
cp "$deb" "$root/root/packages/"
[ -z "$page" ] || cp "$page" "$root/root/packages/"

# --- the boot ------------------------------------------------------------------
# --register=no --keep-unit: this machine may run no systemd of its own to
# register the container with.
systemd-nspawn -q -D "$root" --register=no --keep-unit -b 9>&- >"$work/boot.log" 2>&1 &
nspawn=$!
# The container's systemd: the child of systemd-nspawn whose PID in its
# own namespace is 1.
for _ in $(seq 100); do
  for p in $(pgrep -P "$nspawn" || true); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = systemd ] &&
      awk '/^NSpid:/ { exit !($NF == 1) }' "/proc/$p/status" 2>/dev/null && { pid=$p; break; }
  done
  [ -z "$pid" ] || break
  kill -0 "$nspawn" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$pid" ]; then
  # Running, but no systemd of its own found: a fault of this script.
  kill -0 "$nspawn" 2>/dev/null && fail "systemd-nspawn runs, but no systemd with PID 1 is below it"
  wait "$nspawn" 2>/dev/null || true
  nspawn=
  skip "systemd-nspawn booted no system here: $(tail -n 3 "$work/boot.log" | tr '\n' ' ')"
fi
# inside COMMAND...: COMMAND in the booted system, with its environment only.
inside() { nsenter -t "$pid" -a -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
state=$(inside timeout 120 systemctl is-system-running --wait 2>&1 || true)
[ "$state" = running ] || fail "the booted system is $state: $(inside systemctl --failed --no-legend 2>&1 | tr '\n' ' ')"
phase boot
echo "booted system: Debian $(cat "$root/etc/debian_version") with systemd $(inside systemctl --version | awk 'NR == 1 { print $2 }') as PID 1 ($state)"

inside apt-get -o DPkg::Lock::Timeout=600 update -qq >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "apt-get update failed"; }
extra=(polkitd python3-dbus python3-gi)
[ -z "$tests" ] || extra+=(libqt6test6)
[ -z "$page" ] || extra+=(cockpit-ws cockpit-bridge cockpit-system libpam-systemd sudo "/root/packages/${page##*/}")
inside apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${extra[@]}" "/root/packages/${deb##*/}" \
  >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "the package did not install in the booted system"; }
phase "install"

member=velora-boot-member
other=velora-boot-other
file=/etc/velora-properties/options.ini
unit=velora-propertiesd.service
inside useradd -m -s /bin/sh -G velora-config "$member"
inside useradd -m -s /bin/sh "$other"
as() { local user=$1; shift; inside runuser -u "$user" -- "$@"; }
show() { inside systemctl show "$unit" -P "$1"; }
service_pid() { inside busctl --system call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus GetConnectionUnixProcessID s invalid.velora.Properties1 2>/dev/null | awk '{ print $2 }'; }

# --- the bus starts the unit; a member saves, an outsider is refused ---------------
[ "$(show ActiveState)" = inactive ] || fail "the service runs before anyone called it: $(show ActiveState)"
as "$member" velora-options set server/port=9090 || fail "a member could not save with velora-options"
grep -q '^port=9090' "$root$file" || fail "the member's save is not in the file"
[ "$(show ActiveState)" = active ] || fail "the member's save did not start $unit: $(show ActiveState)"
main=$(show MainPID)
[ -n "$main" ] && [ "$main" != 0 ] && [ "$(service_pid)" = "$main" ] \
  || fail "the service on the bus ($(service_pid)) is not the unit's main process ($main)"
owner=$(inside stat -c '%U:%G %a' "$file")
[ "$owner" = "root:velora-config 640" ] || fail "after the save options.ini is $owner"
echo "a member saved with velora-options; the bus had systemd start $unit (PID $main); options.ini stays root:velora-config 640"

before=$(sha256sum <"$root$file")
if out=$(as "$other" velora-options set server/port=7171 2>&1); then fail "a user outside velora-config saved"; fi
grep -q "Not authorized" <<<"$out" || fail "the outsider's save said: $out"
[ "$(sha256sum <"$root$file")" = "$before" ] || fail "the outsider's refused save changed the file"
echo "a user outside velora-config was refused (\"$out\"); the file is untouched"

if [ -n "$tests" ]; then
  mkdir -p "$root/usr/local/lib/velora-test"
  cp "$tests/tests/editor_tests" "$root/usr/local/lib/velora-test/"
  chmod 755 "$root/usr/local/lib/velora-test/editor_tests"
  out=$(as "$member" env QT_QPA_PLATFORM=offscreen VELORA_SERVICE_TEST_FILE="$file" HOME=/tmp \
        /usr/local/lib/velora-test/editor_tests --gtest_filter=ServiceSave.AMemberSavesThroughTheService 2>&1) \
    && grep -q '\[  PASSED  \] 1 test' <<<"$out" || { echo "$out" >&2; fail "the member's save in the editor failed"; }
  grep -q '^address=10.77.0.1' "$root$file" || fail "the editor's save is not in the file"
  echo "a member saved with the editor (offscreen, its own client) through $unit"
fi

# --- the sandbox, as systemd and the kernel see it -------------------------------
main=$(show MainPID)
if [ "$main" = 0 ]; then
  as "$member" velora-options set server/port=9091 || fail "a member's save failed"
  main=$(show MainPID)
fi
expect() {
  local property=$1 wanted=$2 got
  got=$(show "$property")
  [ "$got" = "$wanted" ] || fail "systemctl show $unit: $property=$got, not $wanted"
}
expect CapabilityBoundingSet cap_chown
expect NoNewPrivileges yes
expect ProtectSystem strict
expect ProtectHome yes
expect PrivateTmp yes
expect PrivateDevices yes
expect PrivateNetwork yes
expect PrivateMounts yes
expect PrivateIPC yes
expect ProtectProc invisible
expect ProcSubset pid
expect RestrictAddressFamilies AF_UNIX
expect MemoryDenyWriteExecute yes
expect UMask 0077
expect MemoryMax $((320 * 1024 * 1024))
expect TasksMax 8
expect Type dbus
expect ReadWritePaths "/etc/velora-properties /run/velora-properties"
[ "$(inside stat -c '%U:%G %a' /run/velora-properties)" = "root:root 700" ] \
  || fail "the lock folder is $(inside stat -c '%U:%G %a' /run/velora-properties 2>&1)"
status=$(inside cat "/proc/$main/status")
grep -qx $'CapBnd:\t0000000000000001' <<<"$status" && grep -qx $'CapEff:\t0000000000000001' <<<"$status" \
  || fail "the service's capabilities: $(grep '^Cap' <<<"$status" | tr '\n' ' ')"
grep -qx $'NoNewPrivs:\t1' <<<"$status" && grep -qx $'Seccomp:\t2' <<<"$status" \
  || fail "the service runs without no-new-privileges or its filter: $(grep -E '^(NoNewPrivs|Seccomp)' <<<"$status" | tr '\n' ' ')"
echo "systemctl show $unit: CapabilityBoundingSet=cap_chown, ProtectSystem=strict, PrivateNetwork, MemoryMax=320M, TasksMax=8, ...; PID $main runs with CapEff 1 (CAP_CHOWN), NoNewPrivs 1, a seccomp filter"

# --- the audit line; the token's value nowhere in the journal ---------------------------
secret=velora-boot-token-$RANDOM$RANDOM
# From standard input, so that no command line the journal records holds it.
printf 'server/token=%s\nserver/port=9092\n' "$secret" | as "$member" velora-options --stdin set \
  || fail "the member's save of the token failed"
inside journalctl --sync
id=356c25f7ec33487baaf17e878f5440f2
daemon=$(dirname "$(readlink -f "$root/usr/bin/velora-properties")")/velora-propertiesd
[ -x "$daemon" ] || fail "no velora-propertiesd at $daemon"
if grep -q "$id" "$daemon"; then
  audit=$(inside journalctl -o verbose --no-pager "MESSAGE_ID=$id" "VELORA_CALLER_USER=$member")
  uid=$(inside id -u "$member")
  grep -q "VELORA_CALLER_UID=$uid" <<<"$audit" && grep -q 'VELORA_KEYS=.*server/token' <<<"$audit" &&
    grep -q 'VELORA_RESULT=ok' <<<"$audit" && grep -q 'SYSLOG_IDENTIFIER=velora-propertiesd' <<<"$audit" \
    || fail "no audit line of the member's save: $audit"
  echo "the journal holds the audit line of the member's save: $(grep -m1 'MESSAGE=' <<<"$audit" | sed 's/^ *//')"
else
  echo "audit line: not checked: the installed velora-propertiesd writes none (no MESSAGE_ID $id in it)"
fi
if inside journalctl -o export --no-pager | grep -aqF "$secret"; then
  inside journalctl -o verbose --no-pager | grep -aF -B30 "$secret" >&2 || true
  fail "the token's value is in the journal"
fi
grep -qF "token=$secret" "$root$file" || fail "the token was not saved"
echo "the token's value is nowhere in the journal"

# --- another owner: warned about, and then not saved -----------------------------------
inside dpkg-statoverride --add daemon velora-config 640 "$file"
inside dpkg -i "/root/packages/${deb##*/}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "the reinstall with a statoverride failed"; }
grep -q "dpkg-statoverride of $file makes daemon its owner" "$work/dpkg.log" || fail "the postinst did not warn: $(cat "$work/dpkg.log")"
before=$(sha256sum <"$root$file")
if out=$(as "$member" velora-options set server/port=9093 2>&1); then fail "the service saved a file root does not own"; fi
[ "$(sha256sum <"$root$file")" = "$before" ] || fail "the refused save changed the file"
echo "a statoverride giving options.ini to daemon: the postinst warned; a member's save was refused (\"$out\")"
inside dpkg-statoverride --remove "$file"
inside dpkg-statoverride --add root root 600 "$file"
inside dpkg -i "/root/packages/${deb##*/}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "the reinstall with root:root 600 failed"; }
! grep -q "dpkg-statoverride of" "$work/dpkg.log" || fail "the postinst warned about root:root 600: $(cat "$work/dpkg.log")"
inside dpkg-statoverride --remove "$file"
inside chgrp velora-config "$file"
inside chmod 640 "$file"

# --- an upgrade stops the running service -------------------------------------------------
as "$member" velora-options set server/port=9094 || fail "a member's save before the reinstall failed"
old=$(show MainPID)
[ "$old" != 0 ] || fail "the service is not running before the reinstall"
inside dpkg -i "/root/packages/${deb##*/}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "the reinstall failed"; }
[ "$(show ActiveState)" = inactive ] || fail "after the reinstall $unit is $(show ActiveState)"
deleted=$(inside sh -c 'for p in /proc/[0-9]*; do readlink "$p/exe"; done 2>/dev/null' | grep -F 'velora-propertiesd (deleted)' || true)
[ -z "$deleted" ] || fail "after the reinstall a process runs a deleted binary: $deleted"
as "$member" velora-options set server/port=9095 || fail "a member's save after the reinstall failed"
[ "$(show MainPID)" != "$old" ] || fail "the save after the reinstall reached the old process"
echo "a reinstall (an upgrade's scripts) stopped the running service (PID $old); no process runs a deleted velora-propertiesd; the next save started a new one"
phase "cases in the booted system"

# --- Cockpit: an administrator who has not turned on administrative access -------
# Her session is a logind session with Cockpit's polkit agent in it; the
# policy asks an administrator to authenticate (auth_admin_keep). What
# polkit asks the agent, and what it answers, is recorded from the bus.
if [ -z "$page" ]; then
  echo "Cockpit: not tried: no cockpit-velora-properties package in $pkgbuild"
else
  admin=velora-boot-admin
  password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  inside useradd -m -s /bin/sh -G sudo "$admin"
  printf '%s:%s\n' "$admin" "$password" | inside chpasswd
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  inside systemd-run --quiet --unit=velora-test-agent-monitor -p StandardOutput=file:/root/agent-calls.log \
    busctl --system monitor --match="interface='org.freedesktop.PolicyKit1.AuthenticationAgent'" --match="type='error'"
  inside systemd-run --quiet --unit=velora-test-cockpit-ws /usr/lib/cockpit/cockpit-ws --no-tls --port "$port" --address 127.0.0.1
  for _ in $(seq 100); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.1
  done
  since=$(inside date +%s)
  mkdir -p "$pkgbuild/booted-screenshots"
  rc=0
  /usr/bin/python3 tests/cockpit/admin_prompt_test.py "http://127.0.0.1:$port" "$admin" "$password" "$root$file" \
    "$pkgbuild/booted-screenshots" >"$work/admin-prompt.log" 2>&1 || rc=$?
  cat "$work/admin-prompt.log"
  inside systemctl stop velora-test-cockpit-ws.service velora-test-agent-monitor.service
  [ $rc -eq 0 ] || fail "the administrator's page in Cockpit failed its checks ($rc)"
  # The refusal came after polkit asked her session's agent, not for want
  # of one.
  agent=$(cat "$root/root/agent-calls.log")
  grep -q 'Member=BeginAuthentication' <<<"$agent" && grep -q 'STRING "invalid.velora.properties.read"' <<<"$agent" \
    || fail "polkit never asked the session's agent to authenticate the administrator: $agent"
  # The agent's answers: the errors sent by the name BeginAuthentication went to.
  agent_name=$(grep -m1 'Member=BeginAuthentication' <<<"$agent" | grep -o 'Destination=[^ ]*' | cut -d= -f2)
  answer=$(grep -A1 "Sender=$agent_name " <<<"$agent" | grep -o 'ErrorName=.*' | sort -u | paste -sd ';')
  denied=$(inside journalctl --no-pager -o cat -u polkit.service --since "@$since" | grep -m1 'FAILED to authenticate' || true)
  [ -n "$denied" ] || fail "polkitd logged no failed authentication of the administrator"
  echo "Cockpit: polkit asked the administrator's session agent (BeginAuthentication, invalid.velora.properties.read); the agent answered: ${answer:-nothing}; polkitd: $denied"
  echo "Cockpit: screenshots: $(cd "$pkgbuild/booted-screenshots" && ls | paste -sd ' ')"
fi
phase "Cockpit: the administrator"

# --- an outsider's load, and what a member sees meanwhile ---------------------------
# Figures, for the record: what the service may hold and how many callers
# it serves are its own limits, which its namespace test holds.
mkdir -p "$root/usr/local/lib/velora-test"
cp tests/service/load.py "$root/usr/local/lib/velora-test/load.py"
as "$member" velora-options set server/port=9096 || fail "a member's save before the load failed"
main=$(show MainPID)
out=$(as "$other" /usr/bin/python3 /usr/local/lib/velora-test/load.py triples 1900000 2>&1) || true
peak=$(inside sh -c "grep '^VmHWM' /proc/$main/status 2>/dev/null" | awk '{ print $2 }')
result=$(show Result)
if [ -n "$peak" ]; then peak="$((peak / 1024)) MiB"; else peak="unknown: it ended"; fi
# MemoryMax= holds only where the container has the memory controller (not
# under cgroup v1, where the container gets systemd's hierarchy alone).
current=$(show MemoryCurrent)
echo "load: an outsider's SaveSettings of 1.9 million empty triples: ${out#triples 1900000: }; the service's peak RSS $peak, unit result $result, MemoryCurrent $current"
[ "$(show MainPID)" != 0 ] || as "$member" velora-options set server/port=9097 || fail "a member's save after the triples failed"
as "$other" /usr/bin/python3 /usr/local/lib/velora-test/load.py flood 4 5000 20 >"$work/flood.log" 2>&1 &
flood=$!
sleep 0.5
calls=$(as "$member" /usr/bin/python3 /usr/local/lib/velora-test/load.py calls 10 2>&1) || true
wait "$flood" || true
echo "load: an outsider's 20,000 Read calls from 4 connections ($(grep '^flood' "$work/flood.log" | sed 's/^flood connection: //' | paste -sd ';' | sed 's/;/; /g')); a member meanwhile: $calls"
phase "an outsider's load"
poweroff
phase poweroff

# --- the namespace test in the same files as a plain chroot ------------------------------
# The tree's test, its files and the programs in root's home folder (0700),
# as a clone in a home folder is; the chroot's root is no mount point.
[ -n "$tests" ] || { echo "the namespace test in a chroot: not run: no tests' build given"; exit 0; }
clone=$root/root/clone
mkdir -p "$clone/tests" "$clone/build" "$clone/resources"
cp -r tests/service "$clone/tests/"
cp -r packaging "$clone/"
cp resources/options.ini "$clone/resources/"
# velora-options with the service's client, which it loads from beside itself.
cp "$tests/service/velora-propertiesd" "$tests/cli/velora-options" "$tests/cli/velora-service-client.so" \
  "$tests/tests/editor_tests" "$clone/build/"
chmod 700 "$root/root"
mountpoint -q "$root" && fail "$root is a mount point"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
# Beside it, as a package script in that chroot would: polkitd stopped by
# its executable, every half second, with the machine's processes in view.
(while :; do chroot "$root" start-stop-daemon --stop --quiet --oknodo --exec /usr/lib/polkit-1/polkitd; sleep 0.5; done) 9>&- &
stopper=$!
rc=0
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
  /root/clone/tests/service/service-test.sh /root/clone /root/clone/build/velora-propertiesd \
  /root/clone/build/velora-options /root/clone/build/editor_tests >"$work/chroot-test.log" 2>&1 || rc=$?
kill "$stopper"
wait "$stopper" 2>/dev/null || true
stopper=
phase "the namespace test in a chroot"
[ $rc -eq 0 ] || { cat "$work/chroot-test.log" >&2; fail "the namespace test failed in the chroot ($rc)"; }
grep -q '^all passed$' "$work/chroot-test.log" || { cat "$work/chroot-test.log" >&2; fail "the namespace test did not pass in the chroot"; }
echo "the namespace test passed in a chroot whose root is no mount point, from a 0700 folder, beside start-stop-daemon --stop --exec /usr/lib/polkit-1/polkitd: $(grep -c '^ok: ' "$work/chroot-test.log") checks"
