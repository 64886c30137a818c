#!/usr/bin/env bash
# The settings service on a real system bus with a real polkitd, started
# for the test in private mount and PID namespaces: dbus-daemon, polkitd and
# velora-propertiesd (started by D-Bus activation) see the bus policy, the
# activation file and the polkit files from packaging/, a settings folder
# /etc/velora-properties and the test's users and group, and nothing of it
# reaches the host; everything started here ends with the namespace.
#
#   service-test.sh SOURCE_DIR PROPERTIESD VELORA_OPTIONS [EDITOR_TESTS]
#   service-test.sh --bench SERVICE_BENCH ROUNDS SOURCE_DIR PROPERTIESD VELORA_OPTIONS
#
# With --bench it runs no test: bench/service_bench measures, as the member,
# on the same bus and polkitd.
#
# Root only: otherwise (or without unshare, dbus-daemon or polkitd) it
# says why and exits with 77, which ctest counts as skipped.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }

arguments=("$@")
bench=()
if [ "${1:-}" = --bench ]; then
  bench=("$(realpath "$2")" "$3")
  shift 3
fi
if [ "${1:-}" != --inside ]; then
  [ $# -ge 3 ] || { echo "usage: $0 SOURCE_DIR PROPERTIESD VELORA_OPTIONS [EDITOR_TESTS]" >&2; exit 2; }
  [ "$(id -u)" -eq 0 ] || skip "needs root (a system bus and polkitd in a private namespace)"
  for tool in unshare dbus-daemon dbus-monitor setpriv groupadd useradd; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ -x /usr/lib/polkit-1/polkitd ] || skip "polkitd is not installed (scripts/deps.sh test)"
  [ -x /usr/lib/dbus-1.0/dbus-daemon-launch-helper ] || skip "dbus-daemon-launch-helper is not installed (package dbus)"
  /usr/bin/python3 -c 'import dbus' 2>/dev/null || skip "python3-dbus is not installed"
  for dir in /usr/share/dbus-1/system.d /usr/share/dbus-1/system-services /usr/share/polkit-1/actions \
             /usr/share/polkit-1/rules.d; do
    [ -d "$dir" ] || skip "$dir is missing"
  done
  # In a chroot whose root is no mount point (a plain debootstrap), the
  # namespace below cannot make "/" private: the script runs again in a
  # mount namespace of its own whose root is a recursive bind of this one,
  # which can. Only where that bind reaches nobody else: if the folder
  # holding the chroot is shared with the system outside, the bind would
  # show up there, so it is undone and the test skipped.
  if ! mountpoint -q /; then
    [ -z "${VELORA_SERVICE_TEST_ROOTED:-}" ] || { echo "FAIL: the bound root is still no mount point" >&2; exit 1; }
    command -v chroot >/dev/null || skip "the root is no mount point and chroot is not installed"
    exec env VELORA_SERVICE_TEST_ROOTED=1 unshare --mount --propagation unchanged /bin/bash -c '
      set -eu
      wd=$1
      shift
      root=$(mktemp -d)
      # A single bind first, which says whether mounts here are shared (and
      # which its own removal takes back from wherever it reached).
      mount --bind / "$root"
      if grep -E "^[0-9]+ [0-9]+ [^ ]+ [^ ]+ $root .* shared:" /proc/self/mountinfo >/dev/null; then
        umount "$root"
        rmdir "$root"
        echo "SKIP: the root is no mount point and the mount holding it is shared with the system outside: a mount point made here would reach it"
        exit 77
      fi
      umount "$root"
      mount --rbind / "$root"
      mount --make-rprivate "$root"
      status=0
      chroot "$root" /bin/bash -c "cd \"\$1\" && shift && exec \"\$@\"" sh "$wd" "$@" || status=$?
      umount -R -l "$root"
      rmdir "$root"
      exit "$status"' sh "$PWD" "$0" "${arguments[@]}"
  fi
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  # What the test's users run or read is copied into the work folder, which
  # everyone may enter: the tree and the build may lie in a folder only its
  # owner enters (a clone in a home folder). polkitd runs from a copy too,
  # so that a package script stopping polkitd by its executable
  # (start-stop-daemon --exec matches the file) elsewhere on the machine
  # cannot end it.
  mkdir -m 755 "$work/programs"
  cp "$(dirname "$0")/client.py" "$work/programs/client.py"
  cp /usr/lib/polkit-1/polkitd "$work/programs/polkitd"
  paths=("$(realpath "$1")")
  shift
  for path in "$@"; do
    cp "$(realpath "$path")" "$work/programs/"
    paths+=("$work/programs/$(basename "$path")")
  done
  # velora-options loads the service's client from beside itself.
  cp "$(dirname "$(realpath "$2")")/velora-service-client.so" "$work/programs/"
  chmod -R a+rX "$work/programs"
  # The namespace's first process is this script again: when it ends, the
  # kernel ends everything started in the namespace.
  inside() {
    VELORA_SERVICE_BENCH="${bench[*]}" \
      unshare --mount --propagation private --pid --fork --mount-proc "$0" --inside "$work" "${paths[@]}"
  }
  # 75: cases failed after polkitd (not ours) ended on its own; once more, in
  # a namespace of its own, and that run's result is the test's.
  status=0
  inside || status=$?
  if [ "$status" -eq 75 ]; then
    echo "polkitd ended on its own during the run above; the test runs once more"
    # All but the programs copied above, which the run takes again.
    find "${work:?}" -mindepth 1 -maxdepth 1 ! -name programs -exec rm -rf {} +
    status=0
    inside || status=$?
    [ "$status" -ne 75 ] || status=1
  fi
  exit "$status"
fi

shift
work=$1 source=$2 propertiesd=$3 options_tool=$4 editor_tests=${5:-}
client=(/usr/bin/python3 "$work/programs/client.py")
file=/etc/velora-properties/options.ini
member=velora-svc-test-member
other=velora-svc-test-other
idle=1
failures=0

say() { printf '%s\n' "$*"; }
fail() { say "FAIL: $*"; failures=$((failures + 1)); }
pass() { say "ok: $*"; }

# --- the namespace's /etc, /usr/share and /run/dbus -------------------------
# /etc: a tmpfs with the host's entries bound into it, but copies of the
# account files (the test's users and group live only here) and a settings
# folder of its own.
mkdir "$work/host-etc"
mount --bind /etc "$work/host-etc"
mount -t tmpfs -o mode=755 tmpfs /etc
for entry in "$work"/host-etc/* "$work"/host-etc/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry##*/}
  case "$name" in
    passwd|group|shadow|gshadow|subuid|subgid|passwd-|group-|shadow-|gshadow-|subuid-|subgid-) cp -a "$entry" /etc/ ;;
    velora-properties) ;;
    *)
      if [ -L "$entry" ]; then cp -a "$entry" /etc/
      elif [ -d "$entry" ]; then mkdir "/etc/$name" && mount --bind "$entry" "/etc/$name"
      else touch "/etc/$name" && mount --bind "$entry" "/etc/$name"
      fi ;;
  esac
done

# /dev: a tmpfs with the host's entries bound into it and a /dev/log of the
# test's own, which keeps what the service sends to syslog(3) (no journal
# runs here, so its audit lines go there).
mkdir "$work/host-dev"
mount --rbind /dev "$work/host-dev"
mount -t tmpfs -o mode=755 tmpfs /dev
for entry in "$work"/host-dev/* "$work"/host-dev/.[!.]*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry##*/}
  if [ "$name" = pts ] || [ "$name" = ptmx ]; then continue
  elif [ -L "$entry" ]; then cp -a "$entry" /dev/
  elif [ -d "$entry" ]; then mkdir "/dev/$name" && mount --bind "$entry" "/dev/$name"
  else touch "/dev/$name" && mount --bind "$entry" "/dev/$name"
  fi
done
# Terminals of the namespace's own, as a container has them.
mkdir /dev/pts
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts
ln -s pts/ptmx /dev/ptmx
/usr/bin/python3 -c '
import socket, sys
log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
log.bind("/dev/log")
with open(sys.argv[1], "ab", buffering=0) as out:
    print("listening", flush=True)
    while True:
        out.write(log.recv(65536) + b"\n")
' "$work/syslog.log" >"$work/syslog.ready" &
for _ in $(seq 50); do [ -s "$work/syslog.ready" ] && break; sleep 0.05; done

# A folder of /usr/share as the host has it, with files added (or taken out).
with_files() {
  local dir=$1 copy
  shift
  copy="$work/$(printf '%s' "$dir" | tr / _)"
  mkdir -p "$copy"
  cp -a "$dir/." "$copy/"
  for f in "$@"; do cp "$f" "$copy/"; done
  mount --bind "$copy" "$dir"
  printf '%s\n' "$copy"
}
# The service runs from a copy of its own, which a case replaces as an
# upgrade does.
mkdir -m 755 "$work/bin"
cp "$propertiesd" "$work/bin/velora-propertiesd"
propertiesd=$work/bin/velora-propertiesd
sed "s|@VELORA_PROPERTIESD_EXEC@|$propertiesd --idle-exit $idle|" \
  "$source/packaging/invalid.velora.Properties1.service.in" >"$work/invalid.velora.Properties1.service"
with_files /usr/share/dbus-1/system.d "$source/packaging/invalid.velora.Properties1.conf" >/dev/null
services=$(with_files /usr/share/dbus-1/system-services "$work/invalid.velora.Properties1.service")
# polkitd is started (and stopped) by the test, never by activation.
rm -f "$services/org.freedesktop.PolicyKit1.service"
with_files /usr/share/polkit-1/actions "$source/packaging/invalid.velora.properties.policy" >/dev/null
with_files /usr/share/polkit-1/rules.d "$source/packaging/invalid.velora.properties.rules" >/dev/null

# The host's own group and users, if it has them, are the copies' to change.
getent group velora-config >/dev/null || groupadd velora-config
for user in "$member" "$other"; do ! getent passwd "$user" >/dev/null || userdel "$user"; done
useradd -M -N -g nogroup -G velora-config -s /usr/sbin/nologin -d /nonexistent "$member"
useradd -M -N -g nogroup -s /usr/sbin/nologin -d /nonexistent "$other"
# Removed again when the test ends, however it ends (the copies go with
# the namespace too).
trap 'userdel "$member" 2>/dev/null; userdel "$other" 2>/dev/null' EXIT

# On the disk the test's folder is on, as the host's /etc is, rather than the tmpfs.
mkdir -m 755 "$work/settings" /etc/velora-properties
mount --bind "$work/settings" /etc/velora-properties
cp "$source/resources/options.ini" "$file"
chown root:velora-config "$file"
chmod 640 "$file"

mkdir -p /run/dbus
mount -t tmpfs -o mode=755 tmpfs /run/dbus
# Root's save locks of the packaged file: a folder of the namespace's own
# (its mount point is the empty root-only folder the package's tmpfiles.d
# line makes on the host).
mkdir -p -m 0700 /run/velora-properties
mount -t tmpfs -o mode=700 tmpfs /run/velora-properties
unset DBUS_SYSTEM_BUS_ADDRESS
if [ -n "${VELORA_EMULATED:-}" ]; then
  # Under user-mode emulation (scripts/cross-check.sh) a setuid program runs
  # without its owner's rights (binfmt_misc's qemu entries have no C flag),
  # so the bus's setuid activation helper cannot start the service as root.
  # There the bus itself runs as root, without the helper, and starts the
  # service from the same activation file; the native run goes through the
  # helper.
  sed -e '/<user>/d' -e '/<servicehelper>/d' -e 's|<includedir>system.d</includedir>|<includedir>/usr/share/dbus-1/system.d</includedir>|' \
    /usr/share/dbus-1/system.conf >"$work/system.conf"
  bus_pid=$(dbus-daemon --config-file="$work/system.conf" --fork --print-pid)
else
  bus_pid=$(dbus-daemon --system --fork --print-pid)
fi
# polkitd, its output line by line, and how it ended (a status above 128 is
# a signal) in its log.
start_polkitd() {
  {
    stdbuf -oL -eL "$work/programs/polkitd" &
    echo $! >"$work/polkitd.pid"
    wait $! && status=0 || status=$?
    echo "polkitd ended with status $status at $(date +%T.%N)"
  } >>"$work/polkitd.log" 2>&1 &
  for _ in $(seq 50); do [ -s "$work/polkitd.pid" ] && break; sleep 0.02; done
  polkit_pid=$(cat "$work/polkitd.pid")
}
start_polkitd
on_bus() { dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; }
for _ in $(seq 100); do on_bus org.freedesktop.PolicyKit1 && break; sleep 0.1; done
on_bus org.freedesktop.PolicyKit1 || { cat "$work/polkitd.log"; say "FAIL: polkitd did not start"; exit 1; }
say "bus $bus_pid, polkitd $polkit_pid"

# A package script's stop of polkitd by its executable, as one in a chroot
# beside this test runs it, finds no polkitd of this test to end.
if command -v start-stop-daemon >/dev/null; then
  stopped=0
  start-stop-daemon --stop --quiet --exec /usr/lib/polkit-1/polkitd || stopped=$?
  sleep 0.2
  if [ "$stopped" -eq 1 ] && kill -0 "$polkit_pid" 2>/dev/null && on_bus org.freedesktop.PolicyKit1; then
    say "ok: start-stop-daemon --stop --exec /usr/lib/polkit-1/polkitd finds no polkitd of the test's to end"
  else
    say "FAIL: start-stop-daemon --stop --exec /usr/lib/polkit-1/polkitd ended with $stopped; polkitd $(kill -0 "$polkit_pid" 2>/dev/null && echo runs || echo ended)"
    exit 1
  fi
fi

as() { local user=$1; shift; setpriv --reuid "$user" --regid nogroup --init-groups -- "$@"; }
sum() { sha256sum "$file" | cut -d' ' -f1; }
# The file has the line (its lines end in CR LF, or LF).
has() { tr -d '\r' <"$file" | grep -qxF -- "$1"; }
service_pid() { dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
  string:invalid.velora.Properties1 2>/dev/null | awk '/uint32/ { print $2 }'; }
# A member's hold (client.py hold SECONDS) in the background, LOG its
# output; $! is the holder itself, to end it early.
hold_in_background() { ( exec setpriv --reuid "$member" --regid nogroup --init-groups -- "${client[@]}" hold "$1" ) >"$2" 2>&1 & }
# A process that runs (an ended one stays a zombie until its parent reaps it).
running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }
holds() { grep -qxF -- "$2" <<<"$1" || { fail "$3: expected \"$2\", got: $1"; return 1; }; }
# Runs a command, keeping its output and exit status.
run() { out=$("$@" 2>&1) && rc=0 || rc=$?; }

if [ -n "${VELORA_SERVICE_BENCH:-}" ]; then
  read -r bench_program bench_rounds <<<"$VELORA_SERVICE_BENCH"
  mkdir -m 755 "$work/direct"
  cp "$file" "$work/direct/options.ini"
  chown -R "$member" "$work/direct"
  as "$member" "$bench_program" "$file" "$work/direct/options.ini" "$bench_rounds"
  exit
fi

# Every check from here on runs and counts: none ends the test.
set +e

# --- a member saves; a non-member is refused -----------------------------
run as "$member" "$options_tool" --file "$file" set server/port=4321
if [ $rc -eq 0 ] && has 'port=4321'; then pass "a member's velora-options set saves through the service"
else fail "member set: exit $rc: $out"; fi
[ "$(stat -c %U:%G:%a "$file")" = root:velora-config:640 ] && pass "the file keeps root:velora-config 0640" ||
  fail "owner and mode after a member's save: $(stat -c %U:%G:%a "$file")"

# --- an outsider's locks hold up no save ---------------------------------------
# The user outside the group holds every lock it can take on what it can
# open (the folder: flock, and a read lock of fcntl, which holds off a write
# lock); saves wait up to 10 s for a lock and then fail, so each save below
# that succeeds was not held up. The times are printed, not judged.
exec {locked}< <(as "$other" /usr/bin/python3 -c '
import fcntl, os, sys, time
a = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
fcntl.flock(a, fcntl.LOCK_EX | fcntl.LOCK_NB)
b = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
fcntl.lockf(b, fcntl.LOCK_SH | fcntl.LOCK_NB)
print("holding", flush=True)
time.sleep(600)' /etc/velora-properties 2>&1)
outsider=$!
read -r -t 30 -u "$locked" word || word=
if [ "$word" = holding ]; then
  for saver in root member; do
    start=$(date +%s%N)
    if [ "$saver" = root ]; then run "$options_tool" --file "$file" set server/port=5151
    else run as "$member" "$options_tool" --file "$file" set server/port=5252; fi
    took=$(( ($(date +%s%N) - start) / 1000000 ))
    [ $rc -eq 0 ] && pass "while an outsider holds the folder's locks, $saver's save succeeds (${took} ms)" ||
      fail "$saver's save while an outsider holds the folder's locks: exit $rc: $out"
  done
  start=$(date +%s%N)
  run as "$member" "${client[@]}" read
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  grep -q "port=b'5252'" <<<"$out" && pass "meanwhile a member's Read answers (${took} ms)" ||
    fail "a member's Read while an outsider holds the folder's locks: $out"
else
  fail "the outsider could not take the folder's locks: $word"
fi
kill "$outsider" 2>/dev/null
exec {locked}<&-

before=$(sum)
run as "$other" "$options_tool" --file "$file" set server/port=1
[ $rc -eq 1 ] && holds "$out" "velora-options: Save ERROR: Not authorized: $file" "non-member set" &&
  [ "$(sum)" = "$before" ] && pass "a non-member is refused with Not authorized and the file is unchanged"
[ "$(sum)" = "$before" ] || fail "the non-member's refused set changed the file"

# --- the interface refuses what it must ------------------------------------
before=$(sum)
check_refusal() {
  local name=$1 expected=$2
  shift 2
  run "$@"
  holds "$out" "$expected" "$name" && pass "refused: $name"
}
check_refusal "an unknown key" "ERROR invalid.velora.Properties1.Error.Write: Not one of the known keys: $file" \
  as "$member" "${client[@]}" save-string server nope 1
check_refusal "a section holding /" "ERROR invalid.velora.Properties1.Error.Write: Not one of the known keys: $file" \
  as "$member" "${client[@]}" save-string server/x port 1
check_refusal "the mask as the token" \
  "ERROR invalid.velora.Properties1.Error.Write: The value is the mask a secret is shown as, not the secret itself: $file" \
  as "$member" "${client[@]}" save-string server token '********'
for value in 'a\rb' 'a\nb' 'a\x00b'; do
  run as "$member" "${client[@]}" save-string server port "$value"
  case "$out" in
    "ERROR invalid.velora.Properties1.Error.Write: "*": $file") pass "refused: a value with $value" ;;
    *) fail "a value with $value: $out" ;;
  esac
done
check_refusal "one of several settings with an unknown key" \
  "ERROR invalid.velora.Properties1.Error.Write: Not one of the known keys: $file" \
  as "$member" "${client[@]}" save-settings 0 0 server/port=9 server/nope=1
check_refusal "a request over 64 KiB" "ERROR invalid.velora.Properties1.Error.Write: The request is larger than 64 KiB: $file" \
  as "$member" "${client[@]}" save-large 65537
check_refusal "an unauthorized caller" "ERROR invalid.velora.Properties1.Error.NotAuthorized: Not authorized: $file" \
  as "$other" "${client[@]}" save-string server port 2
check_refusal "an unauthorized caller's Read" "ERROR invalid.velora.Properties1.Error.NotAuthorized: Not authorized: $file" \
  as "$other" "${client[@]}" read
# A call whose arguments are not the method's is refused by the interface
# itself: polkit, which would say "Not authorized" to the outsider, is not
# asked.
for case in "SaveString|ay" "SaveString|ayayayay" "SaveSettings|ayayay" "Read|b"; do
  IFS='|' read -r method signature <<<"$case"
  run as "$other" "${client[@]}" call-with "$method" "$signature"
  case "$out" in
    "ERROR org.freedesktop.DBus.Error.UnknownMethod: "*"($signature)"*|"ERROR org.freedesktop.DBus.Error.UnknownMethod: "*"'$signature'"*)
      pass "refused before polkit: $method with the arguments ($signature)" ;;
    *) fail "$method with the arguments ($signature): $out" ;;
  esac
done
[ "$(sum)" = "$before" ] && pass "no refused request changed the file" || fail "a refused request changed the file"
# The interface as the service describes it: each method with its
# arguments' types, and the signal, as the interface's XML file gives them.
run as "$other" "${client[@]}" introspect
described=$(tr -d '\n' <<<"$out" | grep -o '<interface name="invalid.velora.Properties1">.*</interface>' |
  sed -e 's|</interface>.*|</interface>|' -e 's|<annotation [^>]*/>||g' -e 's|name="[a-z_]*" ||g' -e 's| name="[a-z_]*"||g' -e 's|  *| |g')
for piece in '<method name="Read"> <arg direction="out" type="a{say}"/> </method>' \
  '<method name="SaveString"> <arg direction="in" type="ay"/> <arg direction="in" type="ay"/> <arg direction="in" type="ay"/> <arg direction="out" type="b"/> </method>' \
  '<method name="SaveSettings"> <arg direction="in" type="a(ayayay)"/> <arg direction="in" type="b"/> <arg direction="in" type="b"/> <arg direction="out" type="b"/> <arg direction="out" type="aay"/> <arg direction="out" type="ay"/> </method>' \
  '<method name="Watch"/>' '<method name="Unwatch"/>' '<signal name="Changed"/>'; do
  grep -qF -- "$piece" <<<"$described" || { fail "Introspect lacks $piece: $out"; break; }
done
[ "$piece" = '<signal name="Changed"/>' ] && grep -qF -- "$piece" <<<"$described" &&
  pass "Introspect describes the interface: its methods, their arguments' types, its signal"
run as "$member" "${client[@]}" save-large 65000
[ $rc -eq 0 ] && pass "a request of 65000 bytes is taken" || fail "a request of 65000 bytes: $out"

# A caller who leaves before polkit answers gets nothing written.
# polkitd is held while they call and leave, so that its answers come after
# they left, however loaded the machine is.
as "$member" "${client[@]}" save-string server uuid kept >/dev/null
before=$(sum)
kill -STOP "$polkit_pid"
for _ in 1 2 3 4 5; do as "$member" "${client[@]}" save-and-leave gone; done
sleep 0.3
kill -CONT "$polkit_pid"
# A call after theirs is answered after theirs were.
as "$member" "${client[@]}" read >/dev/null
sleep 0.3
[ "$(sum)" = "$before" ] && pass "a caller who left the bus before the answer had nothing written" ||
  fail "a save of a caller who left was written"

# --- velora-options set through the service: its diff, JSON, --backup --------
run as "$member" "$options_tool" --file "$file" --diff set server/token=cli-secret server/port=4321
if [ $rc -eq 0 ] && grep -qx -- '+token=\*\*\*\*\*\*\*\* (new)' <<<"$out" && ! grep -q cli-secret <<<"$out" &&
   has 'token=cli-secret'; then
  pass "velora-options --diff through the service: the diff with the token masked (its change shown)"
else fail "velora-options --diff through the service: $out"; fi
run as "$member" "$options_tool" --file "$file" --json --diff set server/port=4322
case "$out" in
  '{"changed":true,"check":false,"diff":{"unified":"--- '*'"},"path":"'"$file"'","changed_settings":["server/port"]}')
    pass "velora-options --json --diff through the service" ;;
  *) fail "velora-options --json --diff through the service: $out" ;;
esac
before=$(sum)
run as "$member" "$options_tool" --file "$file" --check set server/port=4399
[ $rc -eq 0 ] && [ "$out" = "would change server/port" ] && [ "$(sum)" = "$before" ] &&
  pass "velora-options --check through the service: would change server/port, nothing written" ||
  fail "velora-options --check through the service: exit $rc: $out"
run as "$member" "$options_tool" --file "$file" --backup set server/port=4323
holds "$out" "velora-options: Save ERROR: No copy of the old text is kept through the velora-properties service: $file" \
  "--backup through the service" && [ "$(sum)" = "$before" ] && pass "--backup through the service is refused, nothing written"
for attribute in "--mode 0600" "--owner $member" "--group root" "--check --mode 0600"; do
  before=$(sum); status_before=$(stat -c %u:%g:%a "$file")
  # shellcheck disable=SC2086 # the option and its value as two words
  run as "$member" "$options_tool" --file "$file" $attribute set server/port=4324
  refusal="velora-options: Save ERROR: Only root gives the packaged file a mode, an owner or a group: $file"
  if [ $rc -eq 1 ] && [ "$out" = "$refusal" ] && [ "$(sum)" = "$before" ] &&
     [ "$(stat -c %u:%g:%a "$file")" = "$status_before" ]; then
    pass "$attribute on the packaged file by a member is refused in one line, nothing changed"
  else fail "$attribute through the service: exit $rc: $out"; fi
done
as "$member" "$options_tool" --file "$file" set server/port=4321 >/dev/null

# --- SaveSettings as velora-options set --------------------------------------
run as "$member" "${client[@]}" save-settings 0 1 server/token=s3cret server/port=4321 server/address=10.9.8.7
expected_names="changed_settings=server/token,server/address"
# A changed token shows as a change: masked as the old one and the new one.
if grep -qx 'changed=True' <<<"$out" && grep -qxF "$expected_names" <<<"$out" &&
   grep -qx -- '-token=\*\*\*\*\*\*\*\* (old)' <<<"$out" && grep -qx -- '+token=\*\*\*\*\*\*\*\* (new)' <<<"$out" &&
   ! grep -q s3cret <<<"$out" && ! grep -q cli-secret <<<"$out" && has 'token=s3cret'; then
  pass "SaveSettings: changed, the changed keys, the diff with the token masked as (old) and (new)"
else fail "SaveSettings: $out"; fi
before=$(sum)
run as "$member" "${client[@]}" save-settings 1 0 server/port=1
grep -qx 'changed=True' <<<"$out" && [ "$(sum)" = "$before" ] && pass "SaveSettings with check writes nothing" ||
  fail "SaveSettings with check: $out"

# --- Read: absent keys left out ------------------------------------------------
run as "$member" "${client[@]}" save-string server token ""
[ $rc -eq 0 ] && [ "$out" = saved ] || fail "Read: the empty token was not saved first: exit $rc: $out"
sed -i '/^enable=/d' "$file" # zlib/enable gone (sed replaces the file: root, as another program)
run as "$member" "${client[@]}" read
if grep -qxF "server/token=b''" <<<"$out" && ! grep -q '^zlib/enable=' <<<"$out" && grep -qxF "server/port=b'4321'" <<<"$out"; then
  pass "Read: an empty key is there, an absent one left out"
else fail "Read: $out (the file's token line: $(tr -d '\r' <"$file" | grep '^token=' || true))"; fi

# --- concurrent callers lose no update ------------------------------------------
for i in $(seq 1 15); do as "$member" "$options_tool" --file "$file" set "start_up/program0=a$i" || echo "a$i failed"; done >"$work/a.log" 2>&1 &
a=$!
for i in $(seq 1 15); do as "$member" "${client[@]}" save-string start_up program1 "b$i" >/dev/null || echo "b$i failed"; done >"$work/b.log" 2>&1 &
b=$!
wait $a $b || true
if has 'program0=a15' && has 'program1=b15' && ! [ -s "$work/a.log" ] && ! [ -s "$work/b.log" ]; then
  pass "two concurrent callers (15 saves each) lose no update"
else fail "concurrent callers: $(grep ^program "$file" | tr -d '\r'  | tr '\n' ' ') $(cat "$work/a.log" "$work/b.log")"; fi

# --- activation, the idle exit, holds -----------------------------------------
for _ in $(seq 50); do [ -z "$(service_pid)" ] && break; sleep 0.1; done
[ -z "$(service_pid)" ] && pass "the service exits when idle" || fail "the service did not exit when idle"
run as "$member" "$options_tool" --file "$file" set log_level/level=3
[ $rc -eq 0 ] && has 'level=3' && pass "a save while the service is not running starts it" ||
  fail "a save with the service not running: $out"
# Saves spaced around the idle time: some reach the service while it is
# about to exit or exiting.
lost=0
for pause in 0.8 0.9 0.95 1.0 1.05 1.1 1.15 1.2 1.25 1.3 1.4; do
  sleep "$pause"
  as "$member" "$options_tool" --file "$file" set "server/uuid=u$pause" >>"$work/idle.log" 2>&1 || lost=$((lost + 1))
  has "uuid=u$pause" || lost=$((lost + 1))
done
[ $lost -eq 0 ] && pass "saves around the idle exit all succeed" || fail "saves around the idle exit: $lost failed: $(cat "$work/idle.log")"

# Holds taken around the idle exit: each keeps a service running, or is
# told to call again; none is answered by a service that then ends.
failed_before=$failures
for pause in 0.9 1.0 1.1 1.2; do
  sleep "$pause"
  as "$member" "${client[@]}" hold 1.5 >"$work/hold.log" 2>&1 &
  holder=$!
  for _ in $(seq 50); do grep -q 'holding\|ERROR' "$work/hold.log" && break; sleep 0.05; done
  sleep 1.2
  if grep -q holding "$work/hold.log" && [ -z "$(service_pid)" ]; then
    fail "a hold taken after a $pause s pause was answered, but no service runs"
  elif grep -q ERROR "$work/hold.log" && ! grep -q 'Error.NoServer: velora-propertiesd is ending' "$work/hold.log"; then
    fail "a hold after a $pause s pause: $(cat "$work/hold.log")"
  fi
  wait $holder
done
[ $failures -eq $failed_before ] && pass "holds taken around the idle exit are kept (or told to call again)"

dbus-monitor --system "type='signal',interface='invalid.velora.Properties1',member='Changed'" >"$work/monitor.log" 2>&1 &
monitor=$!
as "$member" "${client[@]}" hold 4 >"$work/hold.log" 2>&1 &
holder=$!
for _ in $(seq 50); do grep -q holding "$work/hold.log" && break; sleep 0.1; done
held_pid=$(service_pid)
sleep 0.3
cp -p "$file" /etc/velora-properties/replacement
printf 'extra=1\n' >>/etc/velora-properties/replacement
mv /etc/velora-properties/replacement "$file" # another program's replace
sleep 2
[ -n "$held_pid" ] && [ "$(service_pid)" = "$held_pid" ] && pass "a hold keeps the service past its idle time" ||
  fail "the service did not stay while held ($held_pid, now $(service_pid))"
grep -q 'member=Changed' "$work/monitor.log" && pass "Changed() fires on another program's replace" ||
  fail "no Changed() after another program's replace: $(cat "$work/monitor.log")"
wait $holder || true
for _ in $(seq 40); do [ -z "$(service_pid)" ] && break; sleep 0.1; done
[ -z "$(service_pid)" ] && pass "the hold ends when its caller leaves the bus" || fail "the service stayed after the holder left"
kill "$monitor" 2>/dev/null || true

# --- requests checked before polkit -----------------------------------------
# Refusals an outsider gets before polkit is asked: polkit would say "Not
# authorized" to it, so these words show that nobody was asked.
many=()
for _ in $(seq 100); do many+=("server/port=1"); done
for case in \
  "an unknown key|save-string server nope 1|Not one of the known keys" \
  "a key given twice|save-settings 0 0 server/port=1 server/port=2|The request names a key twice" \
  "more settings than there are known keys|save-settings 0 0 ${many[*]}|The request holds more settings than there are known keys"; do
  IFS='|' read -r name words expected <<<"$case"
  # shellcheck disable=SC2086 # the client's words
  check_refusal "an outsider's request with $name, before polkit" \
    "ERROR invalid.velora.Properties1.Error.Write: $expected: $file" as "$other" "${client[@]}" $words
done
run as "$member" "$options_tool" --file "$file" set server/port=5551 server/port=5552
[ $rc -eq 0 ] && has 'port=5552' && pass "velora-options set with a key twice through the service: its last value" ||
  fail "a key twice through the service: exit $rc: $out"

# An outsider's request of 1.9 million empty settings: refused at once,
# and the service holds nothing of it. libdbus keeps the received message
# twice while it reads it (its buffer and the message), about 30 MB each
# here, before any code of the service sees it: the bound is those two
# copies and a margin, against the hundreds of MB of a request unpacked.
hold_in_background 60 "$work/big-hold.log"
big_holder=$!
for _ in $(seq 50); do grep -q holding "$work/big-hold.log" && break; sleep 0.1; done
big_pid=$(service_pid)
peak() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
resident() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
peak_before=$(peak "$big_pid")
resident_before=$(resident "$big_pid")
run as "$other" "${client[@]}" save-empty-settings 1900000
peak_after=$(peak "$big_pid")
say "1.9 million empty settings: peak RSS of the service ${peak_before} kB before, ${peak_after} kB after"
holds "$out" "ERROR invalid.velora.Properties1.Error.Write: The request holds more settings than there are known keys: $file" \
  "1.9 million empty settings" && pass "1.9 million empty settings: refused before polkit"
# AddressSanitizer's allocator copies on every realloc and keeps freed
# memory a while: the bound is the C library's, checked with it only.
if ldd "$propertiesd" | grep -q libasan; then
  say "(the peak is not held to a bound under AddressSanitizer)"
elif [ "$((peak_after - peak_before))" -lt $((2 * 31 * 1024 + 8 * 1024)) ]; then
  pass "1.9 million empty settings: no more held than the received message's two copies"
else fail "1.9 million empty settings: the peak grew by $((peak_after - peak_before)) kB"; fi

# Six such requests at once: each refused (by the service, or by the bus
# while its queue for the service is full), and the service goes on
# reading (it was seen to stop for good once three of them filled what it
# reads ahead), so a member's Read afterwards is answered.
bigs=()
for i in 1 2 3 4 5 6; do as "$other" "${client[@]}" save-empty-settings 1900000 >"$work/big$i.log" 2>&1 & bigs+=($!); done
wait "${bigs[@]}"
run timeout 20 setpriv --reuid "$member" --regid nogroup --init-groups -- "${client[@]}" timed-reads 1
refused_bigs=$(cat "$work"/big?.log | grep -c 'more settings than there are known keys\|Error.LimitsExceeded: Rejected: destination has a full message queue')
say "six at once: peak RSS of the service $(peak "$big_pid") kB"
if [ "$refused_bigs" -eq 6 ] && [ $rc -eq 0 ]; then
  pass "six requests of 1.9 million settings at once: all refused, the service still answers"
else fail "six requests of 1.9 million settings at once: $refused_bigs refused; a member's Read then: exit $rc: $out"; fi
# Once refused, none of them stays: afterwards the service holds at most
# what the C library keeps for reuse of one message's two copies, the
# peak's bound above; each one kept would add about 30 MB, seven of them
# far more. (Not under AddressSanitizer, which keeps freed memory a while.)
resident_after=$(resident "$big_pid")
say "after them: resident ${resident_before} kB before, ${resident_after} kB after"
if ldd "$propertiesd" | grep -q libasan; then :
elif [ "$((resident_after - resident_before))" -lt $((2 * 31 * 1024 + 8 * 1024)) ]; then
  pass "seven refused requests of 1.9 million settings: the service holds none of them afterwards"
else fail "seven refused requests of 1.9 million settings: the service holds $((resident_after - resident_before)) kB more than before them"; fi

# --- a flood of outsiders starves no member ----------------------------------
# 4 outsider processes send 20,000 Read calls, 64 unanswered at a time each;
# meanwhile every member call is answered. "Under a second" says the
# service did not hang behind the flood: a bound, not a speed figure.
flooders=()
flood_start=$(date +%s.%N)
for i in 1 2 3 4; do as "$other" "${client[@]}" flood 5000 64 >"$work/flood$i.log" 2>&1 & flooders+=($!); done
run as "$member" "${client[@]}" timed-reads-while "${flooders[@]}"
member_reads=$out
member_end=$(date +%s.%N)
wait "${flooders[@]}"
since() { awk -v now="$1" -v start="$flood_start" 'BEGIN { printf "%.1f", now - start }'; }
say "the flood took $(since "$(date +%s.%N)") s; the member's reads ended after $(since "$member_end") s"
say "during the flood: member $member_reads; outsiders: $(cat "$work"/flood?.log | awk '{ n[$1] += $2 } END { for (k in n) printf "%s %d; ", k, n[k] }')"
case "$member_reads" in
  failed=0\ slowest=0.*\ calls=[1-9]*) pass "a flood of 20,000 outsider calls: every member call answered, each in under a second" ;;
  *) fail "member calls during the flood: $member_reads" ;;
esac
grep -q 'org.freedesktop.DBus.Error.LimitsExceeded' "$work"/flood?.log &&
  pass "the outsiders' calls past their share are refused with LimitsExceeded" ||
  fail "no call of the flood was refused for its share: $(cat "$work"/flood?.log)"
kill "$big_holder" 2>/dev/null; wait "$big_holder" 2>/dev/null

# --- the audit line ------------------------------------------------------------
run as "$member" "$options_tool" --file "$file" set server/token=audit-secret-77 server/port=5553
sleep 0.2
member_uid=$(id -u "$member")
line="uid $member_uid ($member) saved server/token, server/port: changed"
fields="VELORA_CALLER_UID=$member_uid VELORA_CALLER_USER=$member VELORA_KEYS=server/token,server/port VELORA_CHANGED=1 VELORA_RESULT=ok"
if grep -F "velora-propertiesd" "$work/syslog.log" | grep -F "$line MESSAGE_ID=356c25f7ec33487baaf17e878f5440f2 $fields" >/dev/null; then
  pass "a member's save is logged: uid, user, keys, changed, result"
else fail "no audit line \"$line\" with its fields: $(tail -3 "$work/syslog.log")"; fi
run as "$member" "$options_tool" --file "$file" set server/port=5553
sleep 0.2
grep -qF "uid $member_uid ($member) saved server/port: unchanged" "$work/syslog.log" &&
  pass "a save that changes nothing is logged as unchanged" || fail "no unchanged audit line: $(tail -2 "$work/syslog.log")"
grep -q 'audit-secret-77\|s3cret\|cli-secret' "$work/syslog.log" && fail "a token's value is in the log" ||
  pass "no token's value in the log"

# A root caller (as a web console's administrative access comes) is logged
# with the login uid of its process, where it has one.
run "${client[@]}" save-string server uuid root-audit
sleep 0.2
login_uid=$(cat /proc/self/loginuid 2>/dev/null || echo 4294967295)
root_line="uid 0 (root)"
[ "$login_uid" = 4294967295 ] || root_line="uid 0 (root) (login uid $login_uid)"
grep -qF "$root_line saved server/uuid: changed" "$work/syslog.log" &&
  pass "root's save is logged as \"$root_line\"" || fail "no audit line \"$root_line saved server/uuid\": $(tail -2 "$work/syslog.log")"

# --- a held lock puts no other caller on hold -------------------------------------
# While another save holds the file's lock, a member's save waits for it
# (tried again from a timer) and the service answers everyone else meanwhile.
# (root's own lock of the packaged file, made by the first save above)
[ -f /run/velora-properties/options.ini.lock ] || fail "no root lock of the packaged file was made"
flock -x /run/velora-properties/options.ini.lock sleep 2 &
locker=$!
sleep 0.2
as "$member" "${client[@]}" save-string server uuid after-the-lock >"$work/locked-save.log" 2>&1 &
locked_save=$!
sleep 0.2
run as "$member" "${client[@]}" timed-reads 3
reads_while_locked=$out
save_waited=no
running "$locked_save" && save_waited=yes
wait "$locked_save" "$locker"
if [ "$save_waited" = yes ] && grep -qx saved "$work/locked-save.log" && has 'uuid=after-the-lock' &&
   [[ "$reads_while_locked" = failed=0\ slowest=0.* ]]; then
  pass "a save waiting for a held lock is made once it is free; Reads meanwhile answered in under a second"
else fail "a held lock: the save waited: $save_waited, $(cat "$work/locked-save.log"); reads: $reads_while_locked"; fi

# --- holds are bounded per uid ------------------------------------------------------
hold_pids=()
for i in $(seq 0 16); do hold_in_background 20 "$work/many-hold$i.log"; hold_pids+=($!); done
for _ in $(seq 100); do [ "$(cat "$work"/many-hold*.log | grep -c 'holding\|ERROR')" -ge 17 ] && break; sleep 0.1; done
held=$(cat "$work"/many-hold*.log | grep -c holding)
refused=$(cat "$work"/many-hold*.log | grep -c 'Error.LimitsExceeded')
[ "$held" -eq 16 ] && [ "$refused" -eq 1 ] && pass "one uid's 17th hold is refused with LimitsExceeded" ||
  fail "17 holds of one uid: $held held, $refused refused: $(cat "$work"/many-hold*.log | sort | uniq -c)"
kill "${hold_pids[@]}" 2>/dev/null; wait "${hold_pids[@]}" 2>/dev/null

# --- prompts only where the caller allows them ---------------------------------
# What the service asks polkit, seen on the bus: the AllowUserInteraction
# flag (the last uint32 of CheckAuthorization) as the caller's message
# allowed it. velora-options allows a prompt on a terminal without --json
# only (the editor always, below); an outsider is refused at once either
# way (no agent answers here).
prompt_flag() {
  dbus-monitor --system "type='method_call',interface='org.freedesktop.PolicyKit1.Authority',member='CheckAuthorization'" \
    >"$work/polkit-calls.log" 2>&1 &
  local monitor=$!
  sleep 0.5
  run "$@"
  sleep 0.3
  kill "$monitor"; wait "$monitor" 2>/dev/null
  flags=$(grep -A20 'member=CheckAuthorization' "$work/polkit-calls.log" | grep -x '   uint32 [01]' | sort -u | tr '\n' ' ')
}
set_line="$options_tool --file $file set server/port=1"
for case in \
  "without a terminal|0|as $other $set_line" \
  "on a terminal|1|as $other script -qec '$set_line' /dev/null" \
  "on a terminal with --json|0|as $other script -qec '$options_tool --file $file --json set server/port=1' /dev/null"; do
  IFS='|' read -r name flag command <<<"$case"
  before=$(sum)
  eval "prompt_flag $command"
  if [ "$flags" = "   uint32 $flag " ] && [ "$(sum)" = "$before" ] && grep -q 'Not authorized' <<<"$out"; then
    pass "velora-options $name: polkit is asked with AllowUserInteraction=$flag, the outsider refused"
  else fail "velora-options $name: flags \"$flags\", expected $flag; exit $rc: $out"; fi
done

# --- refused calls do not keep the service running ------------------------------
as "$member" "${client[@]}" read >/dev/null
first=$(service_pid)
for _ in $(seq 12); do as "$other" "${client[@]}" read >/dev/null; sleep 0.25; done
if [ -n "$first" ] && ! running "$first"; then pass "refused calls do not keep the service past its idle time"
else fail "the service $first stayed through 3 s of refused calls"; fi

# --- SIGTERM ends it as idleness does ------------------------------------------
hold_in_background 30 "$work/term-hold.log"
term_holder=$!
for _ in $(seq 50); do grep -q holding "$work/term-hold.log" && break; sleep 0.1; done
term_pid=$(service_pid)
kill -STOP "$polkit_pid"
as "$member" "${client[@]}" save-string server uuid sigterm-queued >"$work/term-save.log" 2>&1 &
term_save=$!
sleep 0.3
kill -TERM "$term_pid"
sleep 0.3
kill -CONT "$polkit_pid"
wait "$term_save"
for _ in $(seq 30); do running "$term_pid" || break; sleep 0.1; done
if grep -qx saved "$work/term-save.log" && has 'uuid=sigterm-queued' && ! running "$term_pid"; then
  pass "SIGTERM: the queued save is answered and made, then the service ends, although held"
else fail "SIGTERM: $(cat "$work/term-save.log"); running: $(running "$term_pid" && echo yes || echo no)"; fi
kill "$term_holder" 2>/dev/null; wait "$term_holder" 2>/dev/null

# --- a replaced program ends after its answer ----------------------------------
hold_in_background 30 "$work/upgrade-hold.log"
upgrade_holder=$!
for _ in $(seq 50); do grep -q holding "$work/upgrade-hold.log" && break; sleep 0.1; done
old_pid=$(service_pid)
cp "$propertiesd" "$propertiesd.new" && mv "$propertiesd.new" "$propertiesd" # as dpkg replaces it
run as "$member" "${client[@]}" read
for _ in $(seq 30); do running "$old_pid" || break; sleep 0.1; done
if [ $rc -eq 0 ] && ! running "$old_pid"; then
  pass "a service whose program was replaced answers and ends, although held"
else fail "after the program's replace: exit $rc, old service still running: $(running "$old_pid" && echo yes || echo no)"; fi
run as "$member" "${client[@]}" read
[ $rc -eq 0 ] && [ "$(service_pid)" != "$old_pid" ] && pass "the next call is served by the new program" ||
  fail "after the replace: $out"
kill "$upgrade_holder" 2>/dev/null; wait "$upgrade_holder" 2>/dev/null

# --- the editor, offscreen, through the real client --------------------------
if [ -n "$editor_tests" ]; then
  editor() {
    local user=$1 filter=$2
    run as "$user" env QT_QPA_PLATFORM=offscreen VELORA_SERVICE_TEST_FILE="$file" HOME="$work" XDG_RUNTIME_DIR= \
      "$editor_tests" --gtest_filter="ServiceSave.$filter"
    if [ $rc -eq 0 ] && grep -q '\[  PASSED  \] 1 test' <<<"$out"; then pass "the editor: $filter"
    else fail "the editor: $filter: $out"; fi
  }
  prompt_flag editor "$member" AMemberSavesThroughTheService
  [ "$flags" = "   uint32 1 " ] && pass "the editor's calls allow polkit a prompt" ||
    fail "the editor's calls: AllowUserInteraction \"$flags\""
  has 'address=10.77.0.1' || fail "the editor's save is not in the file"
  editor "$member" ASaveOfWhatTheFileHoldsSaysNothingToSave
  before=$(sum)
  editor "$other" AnotherUserReadsNothingAndIsNotAuthorized
  [ "$(sum)" = "$before" ] || fail "the other user's refused save changed the file"
  mv "$file" "$work/kept.ini"
  editor "$member" AMemberIsToldTheFileIsGoneAndCannotSave
  [ -e "$file" ] && fail "a save of a file that is gone made one"
  mv "$work/kept.ini" "$file"
fi

# polkitd is not ours: if it ended on its own before here, the cases after
# that judged a bus without it. Said, and the whole test runs once more.
polkitd_died=
if grep -q '^polkitd ended' "$work/polkitd.log"; then
  polkitd_died=1
  say "polkitd ended on its own during the test: $(grep '^polkitd ended' "$work/polkitd.log")"
fi

# --- without polkitd every call is refused ------------------------------------
kill "$polkit_pid"
for _ in $(seq 100); do on_bus org.freedesktop.PolicyKit1 || break; sleep 0.05; done
before=$(sum)
run as "$member" "$options_tool" --file "$file" set server/port=77
case "$out" in
  "velora-options: Save ERROR: Saving needs the velora-properties service: "*": $file")
    [ "$(sum)" = "$before" ] && pass "without polkitd a save is refused (fail closed), nothing written" ||
      fail "without polkitd the file changed" ;;
  *) fail "without polkitd: exit $rc: $out" ;;
esac
run "${client[@]}" read
case "$out" in
  "ERROR org.freedesktop.DBus.Error.ServiceUnknown: "*) pass "without polkitd root's Read is refused too" ;;
  *) fail "root's Read without polkitd: $out" ;;
esac

if [ $failures -gt 0 ]; then
  say "$failures failed; polkitd's log:"
  cat "$work/polkitd.log"
  [ -z "$polkitd_died" ] || exit 75
  exit 1
fi
say "all passed"
