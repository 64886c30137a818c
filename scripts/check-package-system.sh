#!/usr/bin/env bash
# Installs the Debian package for real and checks what it does to the
# system:
#  - an upgrade from 1.0.0, which shipped options.ini as a conffile: the
#    operator's file keeps its bytes, dpkg no longer counts it as a
#    conffile, and a member's link at the preinst's old name leads nowhere;
#  - a dpkg-statoverride of options.ini wins;
#  - a fresh install: only root writes in /etc/velora-properties, the file
#    is root:velora-config 0640;
#  - with a system bus and polkitd of its own (a private mount namespace,
#    stopped after by PID): a member of velora-config saves through the
#    service with velora-options and with the editor (on Xvfb, keys from
#    xdotool), a user outside the group is refused with "Not authorized";
#  - a member can create, rename or remove no name in the folder;
#  - upgrades from the layout of 1.0.1 (built from that version's commit),
#    with members' links at every name the old and new scripts use and a
#    member-owned options.ini: no link's target changes, the operator's
#    values stay, the planted names end up in root's folder, made root's;
#    a member's 2 GiB sparse options.ini is set aside, never copied;
#  - an upgrade to a rebuilt package with a changed sample and a higher
#    version, with standard input closed and no --force-conf*, keeps the
#    member's value;
#  - a purge takes everything away, leftovers, backups and root's folder
#    included.
# Each attack and its result is printed as a line "attack: ...".
# Changes the system (a package, a group, two users) and builds the package
# twice more: run it only where that is wanted, as root.
#   scripts/check-package-system.sh PACKAGE_BUILD_DIR
set -euo pipefail
pkgbuild=$(cd "$1" && pwd)
fail() { echo "check-package-system: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
cd "$(dirname "$0")/.."
./scripts/deps.sh package system
# The package, the group and the users are the whole system's: two runs at
# once (two trees, two CI jobs on one machine) take turns.
mkdir -p /run/lock
exec 9>/run/lock/velora-package-system.lock
flock -w 1800 9 || fail "another run of this check held the lock for half an hour"
deb=$(ls "$pkgbuild"/velora-properties_*.deb | head -n1)
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg --print-architecture)
member=velora-test-member
other=velora-test-other
etc=/etc/velora-properties
options=$etc/options.ini
state=/var/lib/velora-properties
# The last commit of 1.0.1, whose layout the postinst moves from.
v101=2dcdeb5
work=$(mktemp -d)
buspid= busns= holder=
cleanup() {
  bus_stop || true
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  waiting dpkg-statoverride --list "$options" >/dev/null && waiting dpkg-statoverride --remove "$options" || true
  for user in "$member" "$other"; do
    getent passwd "$user" >/dev/null && deluser --quiet --remove-home "$user" >/dev/null 2>&1 || true
  done
  if dpkg-query -W -f='${Status}' velora-properties 2>/dev/null | grep -q 'ok'; then
    waiting dpkg --purge velora-properties >/dev/null 2>&1 || true
  fi
  # What a failed run planted, which a purge of 1.0.1 leaves behind.
  rm -rf --one-file-system "$etc" "$state"
  getent group velora-config >/dev/null && delgroup --quiet velora-config >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

# Others may install packages at the same time. apt-get waits for the lock
# itself; dpkg and dpkg-statoverride do not, so waiting runs them again
# while they fail on the lock, for up to ten minutes, as apt-get does.
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }
waiting() {
  local until=$((SECONDS + 600)) rc out
  while :; do
    rc=0
    out=$("$@" 2>&1) || rc=$?
    if [ $rc -ne 0 ] && [ $SECONDS -lt $until ] && grep -qE 'lock.* (locked|held) by another process|is locked by another process' <<<"$out"; then
      sleep 2
      continue
    fi
    [ -z "$out" ] || printf '%s\n' "$out"
    return $rc
  done
}
# dpkg with standard input closed: a conffile prompt would fail it. Its
# output goes to dpkg.log.
dpkg_closed() { waiting dpkg "$@" <&- >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; return 1; }; }
purge() { waiting dpkg --purge velora-properties >/dev/null; [ ! -e "$etc" ] && [ ! -e "$state" ] || fail "a purge left $etc or $state"; }
meta() { stat -c '%i %U:%G %a' "$1"; }
owner_mode() { stat -c '%U:%G %a' "$1"; }
conffiles() { dpkg-query -W -f='${Conffiles}' velora-properties; }
as() { local user=$1; shift; runuser -u "$user" -- "$@"; }
attack() { echo "attack: $*"; }

# --- a system bus and polkitd of the check's own ----------------------------
# The bus runs in a private mount namespace with a tmpfs on /run/dbus, so
# that nobody outside sees its socket; it starts polkitd and the service by
# D-Bus activation in the same namespace. bus_stop ends every process of that
# namespace by its PID.
# In a chroot (scripts/fresh-debian-check.sh) whose root is no mount point,
# unshare cannot make "/" private: there the namespace keeps the chroot's
# propagation, and the tmpfs is the chroot's /run/dbus, never the host's.
bus_start() {
  local propagation=private
  mountpoint -q / || propagation=unchanged
  mkdir -p /run/dbus
  buspid=$(unshare --mount --propagation "$propagation" sh -c \
    'mount -t tmpfs -o mode=755 tmpfs /run/dbus && exec dbus-daemon --system --fork --print-pid=1' 9>&-)
  [ -n "$buspid" ] && busns=$(readlink "/proc/$buspid/ns/mnt") || fail "no system bus started"
}
# inbus COMMAND...: COMMAND on the check's bus. Entering a mount namespace
# also sets the root to that namespace's own; --root and --wd keep the bus's
# (a chroot's, where the check runs in one).
inbus() { nsenter --target "$buspid" --mount --root --wd -- "$@"; }
bus_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/ns/mnt" 2>/dev/null)" != "$busns" ] || echo "${p#/proc/}"
  done
}
bus_stop() {
  [ -n "$busns" ] || return 0
  local pids
  pids=$(bus_pids)
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  for _ in $(seq 50); do
    pids=$(bus_pids)
    [ -n "$pids" ] || break
    sleep 0.2
  done
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  buspid= busns=
}

# --- the packages of the old layouts ----------------------------------------
# 1.0.1 built from its own commit, as its packager built it.
git cat-file -e "$v101^{commit}" 2>/dev/null || fail "this clone has no commit $v101 (1.0.1) to build the old layout from"
mkdir "$work/v101"
git archive "$v101" | tar -xf - -C "$work/v101"
[ "$(cd "$work/v101" && dpkg-parsechangelog -S Version)" = 1.0.1 ] || fail "commit $v101 is not 1.0.1"
(cd "$work/v101" && dpkg-buildpackage -us -uc -b -jauto) >"$work/v101.log" 2>&1 \
  || { tail -n 30 "$work/v101.log" >&2; fail "1.0.1 did not build from $v101"; }
deb101=$work/velora-properties_1.0.1_$arch.deb

# 1.0.0 as it was: 1.0.1 with the sample as the conffile
# /etc/velora-properties/options.ini and without the preinst that came later.
mkdir "$work/old"
dpkg-deb -R "$deb101" "$work/old"
mkdir -p "$work/old$etc"
mv "$work/old/usr/share/velora-properties/options.ini" "$work/old$options"
rmdir "$work/old/usr/share/velora-properties"
echo "$options" > "$work/old/DEBIAN/conffiles"
rm -f "$work/old/DEBIAN/preinst"
sed -i "s/^Version: .*/Version: 1.0.0/" "$work/old/DEBIAN/control"
(cd "$work/old" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z | xargs -0 md5sum | sed 's| \./| |') \
  > "$work/old/DEBIAN/md5sums"
dpkg-deb --root-owner-group -b "$work/old" "$work/velora-properties_1.0.0.deb" >/dev/null

# Files a member must never reach through a planted link: root's own, in a
# folder only root may enter (the way /etc/shadow is root's), and a folder
# of the member's own choosing.
targets=$work/targets
mkdir -m 0700 "$targets"
for t in secret-a secret-b secret-c; do
  printf 'root only: %s\n' "$t" > "$targets/$t"
  chmod 0600 "$targets/$t"
done
targets_meta() { (cd "$targets" && for t in secret-*; do echo "$t $(meta "$t") $(sha256sum < "$t")"; done); }
targets_before=$(targets_meta)
targets_unchanged() { [ "$(targets_meta)" = "$targets_before" ] || fail "$1: a root-only target changed: $(targets_meta)"; }

# set_aside_holds NAME...: the newest folder the postinst set aside into
# holds each NAME, and the postinst's line named it.
set_aside_holds() {
  local aside name
  aside=$(ls -d "$state"/set-aside-* | tail -n1)
  [ "$(owner_mode "$aside")" = "root:root 700" ] || fail "$aside is $(owner_mode "$aside")"
  for name in "$@"; do
    [ -e "$aside/$name" ] || [ -L "$aside/$name" ] || fail "$name is not in $aside: $(ls -A "$aside")"
    grep -q "^velora-properties: set aside from $etc into $aside (root only, kept):.* $name\( \|$\)" "$work/dpkg.log" \
      || fail "the postinst did not name $name: $(grep 'set aside' "$work/dpkg.log" || true)"
  done
  echo "$aside"
}
layout_is_root_only() {
  [ "$(owner_mode "$etc")" = "root:root 755" ] || fail "$1: $etc is $(owner_mode "$etc")"
  [ -f "$options" ] && [ ! -L "$options" ] || fail "$1: options.ini is no regular file"
  [ "$(owner_mode "$options")" = "root:velora-config 640" ] || fail "$1: options.ini is $(owner_mode "$options")"
  [ "$(stat -c %h "$options")" = 1 ] || fail "$1: options.ini has $(stat -c %h "$options") links"
  [ "$(owner_mode "$state")" = "root:root 700" ] || fail "$1: $state is $(owner_mode "$state")"
  [ "$(ls -A "$etc")" = options.ini ] || fail "$1: $etc holds $(ls -A "$etc")"
  [ "$(owner_mode /run/velora-properties)" = "root:root 700" ] || fail "$1: root's lock folder is $(owner_mode /run/velora-properties)"
}

# --- the upgrade from 1.0.0 -------------------------------------------------
# From no package at all: one that an earlier run, autopkgtest or a hand
# left installed would make the install of 1.0.0 a refused downgrade.
waiting dpkg --purge cockpit-velora-properties velora-properties >/dev/null || true
apt_get install -y -qq "$work/velora-properties_1.0.0.deb" >/dev/null
chgrp velora-config "$options"
chmod 664 "$options"
[ "$(conffiles)" = " $options $(md5sum < "$options" | cut -d' ' -f1)" ] || fail "1.0.0 has no conffile: $(conffiles)"
[ "$(owner_mode "$etc")" = "root:velora-config 2775" ] || fail "1.0.0's folder is $(owner_mode "$etc")"

adduser --quiet --disabled-password --gecos "" "$member" >/dev/null
adduser --quiet --disabled-password --gecos "" "$other" >/dev/null
adduser --quiet "$member" velora-config >/dev/null
home=$(getent passwd "$member" | cut -d: -f6)
as "$member" velora-options set server/port=9191 || fail "a member could not save under 1.0.0"
[ "$(stat -c %U "$options")" = "$member" ] || fail "a member's save under 1.0.0 left the file $(owner_mode "$options")"
# The preinst of 1.0.1 renamed the conffile to this name beside it.
as "$member" mkdir "$home/chosen"
as "$member" ln -s "$home/chosen" "$options.dpkg-velora-keep"
before=$(sha256sum < "$options")

dpkg_closed -i "$deb" || fail "the upgrade from 1.0.0 to $version failed"
[ "$(sha256sum < "$options")" = "$before" ] || fail "the upgrade from 1.0.0 changed options.ini's bytes"
layout_is_root_only "the upgrade from 1.0.0"
[ -z "$(ls -A "$home/chosen")" ] || fail "the upgrade from 1.0.0 put $(ls -A "$home/chosen") into the member's folder"
[ -z "$(conffiles)" ] || fail "after the upgrade dpkg still has conffiles: $(conffiles)"
[ ! -e "$state/options.ini.dpkg-velora-keep" ] || fail "the upgrade left the file set aside"
aside=$(set_aside_holds options.ini.dpkg-velora-keep)
[ "$(readlink "$aside/options.ini.dpkg-velora-keep")" = "$home/chosen" ] || fail "the member's link was changed"
out=$(dpkg --verify velora-properties 2>&1) && [ -z "$out" ] || fail "dpkg --verify after the upgrade: $out"
[ "$(velora-options get server/port)" = 9191 ] || fail "the member's value is gone after the upgrade from 1.0.0"
attack "1.0.0 -> $version: link options.ini.dpkg-velora-keep -> the member's folder: the folder stays empty, the link set aside"
echo "upgrade from 1.0.0 (options.ini a conffile) to $version: the saved bytes kept, root:velora-config 640, no conffile left"

# --- an owner and mode the administrator set with dpkg-statoverride win -----
purge
waiting dpkg-statoverride --add root root 600 "$options"
apt_get install -y -qq "$deb" >/dev/null
[ "$(owner_mode "$options")" = "root:root 600" ] || fail "with a statoverride of root:root 600 options.ini is $(owner_mode "$options")"
waiting dpkg-statoverride --remove "$options"
waiting dpkg-statoverride --add root velora-config 660 "$options"
dpkg_closed -i "$deb" || fail "the reinstall with a changed statoverride failed"
[ "$(owner_mode "$options")" = "root:velora-config 660" ] || fail "a reinstall left options.ini $(owner_mode "$options"), not its new statoverride"
waiting dpkg-statoverride --remove "$options"
echo "a dpkg-statoverride for options.ini was honoured, at the install and at a reinstall"

# --- a fresh install, as on a new device ------------------------------------
purge
apt_get install -y -qq "$deb" >/dev/null
getent group velora-config >/dev/null || fail "the package made no group velora-config"
layout_is_root_only "a fresh install"
cmp -s "$options" resources/options.ini || fail "the installed options.ini is not the sample"
[ -z "$(conffiles)" ] || fail "the package has conffiles: $(conffiles)"
[ -z "$(ls -A "$state")" ] || fail "a fresh install set aside $(ls -A "$state")"
echo "installed: folder root:root 755, options.ini the sample, root:velora-config 640, $state root:root 700, no conffile"

# --- saves through the service ----------------------------------------------
bus_start
editor=$(readlink -f /usr/bin/velora-properties)
beside=$(dirname "$editor")/options.ini
[ -L "$beside" ] || fail "no options.ini link beside the installed editor"
inbus runuser -u "$member" -- velora-options set server/port=9090 || fail "a member of velora-config could not save through the service"
[ "$(as "$member" velora-options get server/port)" = 9090 ] || fail "the member's save does not read back"
grep -q '^port=9090' "$options" || fail "the member's save is not in the file"
layout_is_root_only "after a member's save"
[ -L "$beside" ] || fail "the member's save replaced the link beside the editor"
echo "a member of velora-config saved with velora-options through velora-propertiesd; options.ini stays root:velora-config 640, the link stayed"
# The installed editor, as the member, on a virtual display: keys pressed
# from outside. The sheet opens on Address; Tab goes to Port (and selects
# its text), the new port is typed, three Tabs reach Save, Space presses it.
inbus runuser -u "$member" -- timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh -c '
  velora-properties & pid=$!
  win=$(xdotool search --sync --name "^Velora Properties\$" | head -n1)
  xdotool windowfocus --sync "$win" && sleep 1 &&
    xdotool key --window "$win" Tab && xdotool type --window "$win" 9191 && sleep 0.3 && xdotool key Tab Tab Tab space
  for _ in $(seq 150); do grep -q "^port=9191" "$1" && break; sleep 0.2; done
  kill "$pid"' sh "$options" 9>&- >"$work/editor.log" 2>&1 || true
grep -q '^port=9191' "$options" || { cat "$work/editor.log" >&2; fail "the member's Save in the editor did not reach the file"; }
layout_is_root_only "after a member's save in the editor"
echo "a member of velora-config saved with the editor (on Xvfb) through velora-propertiesd; options.ini stays root:velora-config 640"

before=$(sha256sum < "$options")
if refused=$(inbus runuser -u "$other" -- velora-options set server/port=7171 2>&1); then
  fail "a user outside velora-config saved"
fi
grep -q "Not authorized" <<<"$refused" || fail "a refused save said: $refused"
[ "$(sha256sum < "$options")" = "$before" ] || fail "a refused save changed the file"
if out=$(as "$other" velora-options get server/port 2>&1); then
  fail "a user outside velora-config read the file: $out"
fi
grep -q "Permission denied" <<<"$out" || fail "a refused read said: $out"
echo "a user outside velora-config was refused (\"$refused\") and cannot read the file (\"$out\"); the file is untouched"
bus_stop

# --- a member names nothing in the folder -----------------------------------
before=$(sha256sum < "$options")
listing=$(ls -Al --time-style=+%s.%N "$etc")
as "$member" touch "$home/mine"
try() {
  local what=$1
  shift
  if out=$(as "$member" "$@" 2>&1); then
    fail "a member could $what"
  fi
  [ "$(ls -Al --time-style=+%s.%N "$etc")" = "$listing" ] && [ "$(sha256sum < "$options")" = "$before" ] \
    || fail "a refused try to $what changed $etc"
  attack "member: $what: refused (${out##*: })"
}
try "create a file" touch "$etc/planted"
try "create a folder" mkdir "$etc/planted"
try "create a link at options.ini.dpkg-new" ln -s "$targets/secret-a" "$options.dpkg-new"
try "create a FIFO" mkfifo "$etc/planted"
try "rename options.ini" mv -T "$options" "$etc/options.ini.mine"
try "rename options.ini out of the folder" mv -T "$options" "$home/options.ini"
try "rename a file of theirs over options.ini" mv -T "$home/mine" "$options"
try "remove options.ini" rm -f "$options"
try "write options.ini in place" sh -c 'printf x >> "$1"' sh "$options"
echo "a member of velora-config can create, rename, remove and write no name in $etc"

# --- the upgrade to the next version, standard input closed ------------------
# A rebuilt package whose sample differs, built the way a packager builds
# it, straight from a copy of the tree.
newer=$version+upgradetest1
mkdir "$work/src"
tar --exclude='./build-*' --exclude=./.git -cf - . | tar -xf - -C "$work/src"
sed -i 's/^port=8080/port=8088/' "$work/src/resources/options.ini"
! cmp -s "$work/src/resources/options.ini" resources/options.ini || fail "the rebuilt sample does not differ"
{
  printf 'velora-properties (%s) stable; urgency=medium\n\n  * A rebuild with another sample, to try the upgrade.\n\n' "$newer"
  printf ' -- Velora developers <dev@velora.invalid>  %s\n\n' "$(date -R)"
  cat "$work/src/debian/changelog"
} > "$work/changelog" && mv "$work/changelog" "$work/src/debian/changelog"
(cd "$work/src" && dpkg-buildpackage -us -uc -b -jauto) >"$work/rebuild.log" 2>&1 \
  || { tail -n 30 "$work/rebuild.log" >&2; fail "the rebuild failed"; }
before_meta=$(meta "$options")
before=$(sha256sum < "$options")
dpkg_closed -i "$work/velora-properties_${newer}_$arch.deb" || fail "the upgrade to $newer with standard input closed failed"
[ "$(dpkg-query -W -f='${Version} ${Status}' velora-properties)" = "$newer install ok installed" ] \
  || fail "after the upgrade: $(dpkg-query -W -f='${Version} ${Status}' velora-properties)"
grep -q '^port=8088' /usr/share/velora-properties/options.ini || fail "the upgrade did not bring the new sample"
[ "$(sha256sum < "$options")" = "$before" ] || fail "the upgrade changed the saved options.ini"
[ "$(meta "$options")" = "$before_meta" ] || fail "the upgrade in the root-only layout made options.ini $(meta "$options"), not $before_meta"
[ "$(velora-options get server/port)" = 9191 ] || fail "the member's value is gone after the upgrade"
[ -z "$(ls -A "$state")" ] || fail "an upgrade in the root-only layout set aside $(ls -A "$state")"
echo "upgrade to $newer (another sample) with standard input closed: succeeded, the member's port=9191 kept, the file itself untouched"

# --- upgrades from the layout of 1.0.1, attacked -----------------------------
# install_101: 1.0.1 as a device has it (the folder root:velora-config
# 2775), the operator's value saved by root, then saved again by a member,
# who owns the file from then on, as 1.0.1's saves left it.
install_101() {
  purge
  apt_get install -y -qq "$deb101" >/dev/null
  [ "$(owner_mode "$etc")" = "root:velora-config 2775" ] || fail "1.0.1's folder is $(owner_mode "$etc")"
  velora-options set server/address=10.9.8.7 || fail "root could not save under 1.0.1"
  as "$member" velora-options set log_level/level=4 || fail "a member could not save under 1.0.1"
  [ "$(stat -c %U "$options")" = "$member" ] || fail "a member's save under 1.0.1 left the file $(owner_mode "$options")"
}
install_101
# The member keeps the file open for writing across the upgrade and plants a
# link at each name of the old scripts, a leftover, a backup, a FIFO and a
# folder of its own with a link in it.
as "$member" ln -s "$targets/secret-a" "$options.dpkg-new"
as "$member" ln -s "$home/chosen" "$options.dpkg-velora-keep"
as "$member" sh -c 'printf "stale\n" > "$1/.options.ini.saving-Ab12Cd"' sh "$etc"
as "$member" ln -s "$targets/secret-b" "$options.4242.2026-12-24@10:00:00~"
as "$member" mkfifo "$etc/fifo"
as "$member" mkdir "$etc/folder"
as "$member" ln -s "$targets/secret-c" "$etc/folder/options.ini"
# The process says its PID once it holds the file; it is the one that then
# becomes sleep (setpriv and exec start nothing beside it).
exec {ready}< <(setpriv --reuid "$member" --regid "$member" --init-groups \
  bash -c 'exec 3<>"$1" && echo $$ && exec sleep 600' sh "$options" 9>&-)
read -r -t 120 -u "$ready" holder || fail "the member's process did not open options.ini"
exec {ready}<&-
held=$(ls -l "/proc/$holder/fd/3") || fail "the member's process holds no options.ini"
before=$(sha256sum < "$options")
dpkg_closed -i "$deb" || fail "the upgrade from the attacked 1.0.1 layout failed"
targets_unchanged "the upgrade from 1.0.1"
[ -z "$(ls -A "$home/chosen")" ] || fail "the upgrade from 1.0.1 put $(ls -A "$home/chosen") into the member's folder"
layout_is_root_only "the upgrade from 1.0.1"
[ "$(sha256sum < "$options")" = "$before" ] || fail "the upgrade from 1.0.1 changed options.ini's bytes"
[ "$(velora-options get server/address)" = 10.9.8.7 ] || fail "the operator's value is gone after the upgrade from 1.0.1"
[ "$(stat -L -c %i "/proc/$holder/fd/3")" != "$(stat -c %i "$options")" ] \
  || fail "the member's open descriptor ($held) still reaches options.ini"
grep -q "^velora-properties: $options written anew by root from its own bytes (it was $member:velora-config 664)" "$work/dpkg.log" \
  || fail "the postinst did not say it wrote options.ini anew: $(cat "$work/dpkg.log")"
aside=$(set_aside_holds options.ini.dpkg-new options.ini.dpkg-velora-keep .options.ini.saving-Ab12Cd \
  "options.ini.4242.2026-12-24@10:00:00~" fifo folder)
[ "$(readlink "$aside/options.ini.dpkg-new")" = "$targets/secret-a" ] && [ "$(readlink "$aside/folder/options.ini")" = "$targets/secret-c" ] \
  && [ -p "$aside/fifo" ] && [ "$(cat "$aside/.options.ini.saving-Ab12Cd")" = stale ] || fail "what was set aside was changed"
[ "$(owner_mode "$aside/folder")" = "root:root 700" ] && [ "$(stat -c %U:%G "$aside/folder/options.ini")" = root:root ] \
  || fail "the member's folder set aside is still $(owner_mode "$aside/folder"), its link $(stat -c %U:%G "$aside/folder/options.ini")"
kill "$holder"
holder=
attack "1.0.1 -> $version: options.ini member-owned (operator's value in it): bytes and value kept, a new root:velora-config 640 file"
attack "1.0.1 -> $version: options.ini held open for writing by the member: the descriptor reaches the old file only"
attack "1.0.1 -> $version: link options.ini.dpkg-new -> a root-only file: target unchanged, link set aside"
attack "1.0.1 -> $version: link options.ini.dpkg-velora-keep -> the member's folder: folder stays empty, link set aside"
attack "1.0.1 -> $version: link at a backup's name -> a root-only file: target unchanged, link set aside"
attack "1.0.1 -> $version: a leftover .options.ini.saving-*, a FIFO, a folder with a link inside: set aside as they were"
attack "1.0.1 -> $version: a member's folder in $etc: set aside as root:root 0700, her link in it root's and unchanged"
echo "upgrade from 1.0.1 with a member-owned options.ini and members' links: no target touched, the operator's value kept, the names set aside in $aside"

# The member made options.ini a 2 GiB sparse file: no copy of it is made.
install_101
as "$member" truncate -s 2G "$options"
dpkg_closed -i "$deb" || fail "the upgrade from 1.0.1 with a 2 GiB options.ini failed"
layout_is_root_only "the upgrade from 1.0.1 with a 2 GiB options.ini"
cmp -s "$options" /usr/share/velora-properties/options.ini || fail "options.ini is not the sample after a 2 GiB one was set aside"
[ "$(du -k "$options" | cut -f1)" -le 1024 ] || fail "the upgrade wrote $(du -k "$options" | cut -f1) KiB into $etc"
aside=$(set_aside_holds options.ini)
[ "$(stat -c %s "$aside/options.ini")" = 2147483648 ] || fail "the 2 GiB options.ini was changed: $(stat -c %s "$aside/options.ini")"
[ "$(stat -c %U:%G "$aside/options.ini")" = root:root ] || fail "the set-aside options.ini is $(owner_mode "$aside/options.ini")"
attack "1.0.1 -> $version: options.ini a member's 2 GiB sparse file: set aside as root's, the sample in place, at most 1 MiB written into $etc"
echo "upgrade from 1.0.1 with a 2 GiB options.ini: set aside in $aside, no copy made"

# The member moved the operator's file away and put a link to a root-only
# file in its place, with the old scripts' names linked again.
install_101
as "$member" mv -T "$options" "$options.operator"
as "$member" ln -s "$targets/secret-a" "$options"
as "$member" ln -s "$targets/secret-b" "$options.dpkg-new"
as "$member" ln -s "$home/chosen" "$options.dpkg-velora-keep"
dpkg_closed -i "$deb" || fail "the upgrade from 1.0.1 with a link at options.ini failed"
targets_unchanged "the upgrade from 1.0.1 with a link at options.ini"
[ -z "$(ls -A "$home/chosen")" ] || fail "the upgrade put $(ls -A "$home/chosen") into the member's folder"
layout_is_root_only "the upgrade from 1.0.1 with a link at options.ini"
cmp -s "$options" /usr/share/velora-properties/options.ini || fail "options.ini is not the sample after its link was set aside"
aside=$(set_aside_holds options.ini options.ini.operator options.ini.dpkg-new options.ini.dpkg-velora-keep)
[ "$(readlink "$aside/options.ini")" = "$targets/secret-a" ] || fail "the link at options.ini was changed"
grep -q "^address=10.9.8.7" "$aside/options.ini.operator" || fail "the operator's file was not kept"
attack "1.0.1 -> $version: link options.ini -> a root-only file: target unchanged, link set aside, options.ini the sample"
attack "1.0.1 -> $version: the operator's file renamed by the member: kept in root's folder with its values"
echo "upgrade from 1.0.1 with a link at options.ini: no target touched, the sample in its place, the operator's file kept in $aside"

# --- a purge ----------------------------------------------------------------
# What a killed save may leave, one of 1.0.0, and a backup of velora-options
# do not keep the folder; root's folder goes too.
touch "$etc/.options.ini.saving-Ab12Cd" "$options.Ab12Cd" "$options.4242.2026-12-24@10:00:00~"
waiting dpkg --purge velora-properties >/dev/null
[ ! -e "$etc" ] || fail "a purge left $etc: $(ls -A "$etc")"
[ ! -e "$state" ] || fail "a purge left $state"
[ ! -e /run/velora-properties ] || fail "a purge left root's lock folder /run/velora-properties"
[ ! -e /usr/share/velora-properties ] && [ ! -e "$(dirname "$editor")" ] || fail "a purge left the package's folders"
! dpkg-query -W velora-properties >/dev/null 2>&1 || fail "dpkg still knows velora-properties after a purge"
echo "a purge removed $etc (leftover temporary files and a backup included), $state, and every file of the package"
