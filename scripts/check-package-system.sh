#!/usr/bin/env bash
# Installs the Debian package for real and checks what it does to the
# system:
#  - an upgrade from 1.0.0, which shipped options.ini as a conffile: the
#    operator's file is kept as it is (bytes, inode, owner, mode) and dpkg
#    no longer counts it as a conffile;
#  - the group velora-config, the folder's and the file's owners and modes,
#    that a member of the group may save and anyone else may not;
#  - an upgrade to a rebuilt package with a changed sample and a higher
#    version, with standard input closed and no --force-conf*, keeps the
#    member's value;
#  - a purge takes everything away, a leftover temporary file included.
# Changes the system (a package, a group, two users) and builds the package
# once more: run it only where that is wanted, as root.
#   scripts/check-package-system.sh PACKAGE_BUILD_DIR
set -euo pipefail
pkgbuild=$(cd "$1" && pwd)
fail() { echo "check-package-system: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
# The package, the group and the users are the whole system's: two runs at
# once (two trees, two CI jobs on one machine) take turns.
mkdir -p /run/lock
exec 9>/run/lock/velora-package-system.lock
flock -w 1800 9 || fail "another run of this check held the lock for half an hour"
cd "$(dirname "$0")/.."
deb=$(ls "$pkgbuild"/velora-properties_*.deb | head -n1)
version=$(dpkg-deb -f "$deb" Version)
member=velora-test-member
other=velora-test-other
etc=/etc/velora-properties
options=$etc/options.ini
work=$(mktemp -d)
cleanup() {
  dpkg-statoverride --list "$options" >/dev/null && dpkg-statoverride --remove "$options" || true
  for user in "$member" "$other"; do
    getent passwd "$user" >/dev/null && deluser --quiet --remove-home "$user" >/dev/null 2>&1 || true
  done
  if dpkg-query -W -f='${Status}' velora-properties 2>/dev/null | grep -q 'ok'; then
    dpkg --purge velora-properties >/dev/null 2>&1 || true
  fi
  getent group velora-config >/dev/null && delgroup --quiet velora-config >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
# dpkg with standard input closed: a conffile prompt would fail it.
dpkg_closed() { dpkg "$@" <&- >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; return 1; }; }
meta() { stat -c '%i %U:%G %a' "$1"; }
conffiles() { dpkg-query -W -f='${Conffiles}' velora-properties; }

# 1.0.0 as it was: this package with the sample as the conffile
# /etc/velora-properties/options.ini, without the preinst that came later,
# and with the group and mode that 1.0.0's postinst gave the file.
mkdir "$work/old"
dpkg-deb -R "$deb" "$work/old"
mkdir -p "$work/old$etc"
mv "$work/old/usr/share/velora-properties/options.ini" "$work/old$options"
rmdir "$work/old/usr/share/velora-properties"
echo "$options" > "$work/old/DEBIAN/conffiles"
rm -f "$work/old/DEBIAN/preinst"
sed -i "s/^Version: .*/Version: 1.0.0/" "$work/old/DEBIAN/control"
(cd "$work/old" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z | xargs -0 md5sum | sed 's| \./| |') \
  > "$work/old/DEBIAN/md5sums"
dpkg-deb --root-owner-group -b "$work/old" "$work/velora-properties_1.0.0.deb" >/dev/null
apt-get install -y -qq "$work/velora-properties_1.0.0.deb" >/dev/null
chgrp velora-config "$options"
chmod 664 "$options"
[ "$(conffiles)" = " $options $(md5sum < "$options" | cut -d' ' -f1)" ] || fail "1.0.0 has no conffile: $(conffiles)"

adduser --quiet --disabled-password --gecos "" "$member" >/dev/null
adduser --quiet --disabled-password --gecos "" "$other" >/dev/null
adduser --quiet "$member" velora-config >/dev/null
runuser -u "$member" -- velora-options set server/port=9191 || fail "a member could not save under 1.0.0"
before_meta=$(meta "$options")
before=$(sha256sum < "$options")

dpkg_closed -i "$deb" || fail "the upgrade from 1.0.0 to $version failed"
[ "$(sha256sum < "$options")" = "$before" ] || fail "the upgrade from 1.0.0 changed options.ini"
[ "$(meta "$options")" = "$before_meta" ] || fail "the upgrade from 1.0.0 made options.ini $(meta "$options"), not $before_meta"
[ -z "$(conffiles)" ] || fail "after the upgrade dpkg still has conffiles: $(conffiles)"
[ ! -e "$options.dpkg-velora-keep" ] || fail "the upgrade left the file set aside"
out=$(dpkg --verify velora-properties 2>&1) && [ -z "$out" ] || fail "dpkg --verify after the upgrade: $out"
echo "upgrade from 1.0.0 (options.ini a conffile) to $version: the saved file kept as it was, no conffile left"

# An owner and mode the administrator set with dpkg-statoverride win.
dpkg --purge velora-properties >/dev/null
[ ! -e "$etc" ] || fail "a purge left $etc"
dpkg-statoverride --add root velora-config 640 "$options"
apt-get install -y -qq "$deb" >/dev/null
[ "$(stat -c '%U:%G %a' "$options")" = "root:velora-config 640" ] \
  || fail "with a statoverride of 640 options.ini is $(stat -c '%U:%G %a' "$options")"
dpkg-statoverride --remove "$options"
echo "a dpkg-statoverride for options.ini was honoured"

# A fresh install, as on a new device.
dpkg --purge velora-properties >/dev/null
[ ! -e "$etc" ] || fail "a purge left $etc"
apt-get install -y -qq "$deb" >/dev/null
getent group velora-config >/dev/null || fail "the package made no group velora-config"
[ "$(stat -c '%U:%G %a' "$etc")" = "root:velora-config 2775" ] || fail "$etc is $(stat -c '%U:%G %a' "$etc")"
[ "$(stat -c '%U:%G %a' "$options")" = "root:velora-config 664" ] || fail "options.ini is $(stat -c '%U:%G %a' "$options")"
cmp -s "$options" resources/options.ini || fail "the installed options.ini is not the sample"
[ -z "$(conffiles)" ] || fail "the package has conffiles: $(conffiles)"
echo "installed: group velora-config, folder root:velora-config 2775, options.ini the sample, root:velora-config 664, no conffile"

# The file the installed editor saves: the one beside its real path. The
# users save with the packaged velora-options, which writes the same file
# with the same store.
editor=$(readlink -f /usr/bin/velora-properties)
beside=$(dirname "$editor")/options.ini
[ -L "$beside" ] || fail "no options.ini link beside the installed editor"
runuser -u "$member" -- velora-options set server/port=9191 || fail "a member of velora-config could not save"
[ "$(runuser -u "$member" -- velora-options get server/port)" = 9191 ] || fail "the member's save does not read back"
grep -q '^port=9191' "$options" || fail "the member's save is not in the file"
[ "$(stat -c '%U:%G %a' "$options")" = "$member:velora-config 664" ] \
  || fail "after a member's save options.ini is $(stat -c '%U:%G %a' "$options")"
[ -L "$beside" ] || fail "the member's save replaced the link beside the editor"
echo "a member of velora-config saved; the file is the member's now, its group and mode kept, the link stayed"

before=$(sha256sum < "$options")
if out=$(runuser -u "$other" -- velora-options set server/port=7171 2>&1); then
  fail "a user outside velora-config saved"
fi
grep -q "Save ERROR" <<<"$out" || fail "a refused save said: $out"
grep -q "Permission denied" <<<"$out" || fail "a refused save did not say why: $out"
[ "$(sha256sum < "$options")" = "$before" ] || fail "a refused save changed the file"
echo "a user outside velora-config was refused (\"$out\"); the file is untouched"

# The next version: a rebuilt package whose sample differs, built the way a
# packager builds it, straight from a copy of the tree.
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
before=$(sha256sum < "$options")
dpkg_closed -i "$work/velora-properties_${newer}_$(dpkg --print-architecture).deb" \
  || fail "the upgrade to $newer with standard input closed failed"
[ "$(dpkg-query -W -f='${Version} ${Status}' velora-properties)" = "$newer install ok installed" ] \
  || fail "after the upgrade: $(dpkg-query -W -f='${Version} ${Status}' velora-properties)"
grep -q '^port=8088' /usr/share/velora-properties/options.ini || fail "the upgrade did not bring the new sample"
[ "$(sha256sum < "$options")" = "$before" ] || fail "the upgrade changed the saved options.ini"
[ "$(velora-options get server/port)" = 9191 ] || fail "the member's value is gone after the upgrade"
echo "upgrade to $newer (another sample) with standard input closed: succeeded, the member's port=9191 kept"

# The new file that a killed save may leave (and one of 1.0.0's) does not keep the folder.
touch "$etc/.options.ini.saving-Ab12Cd" "$options.Ab12Cd"
dpkg --purge velora-properties >/dev/null
[ ! -e "$etc" ] || fail "a purge left $etc: $(ls -A "$etc")"
[ ! -e /usr/share/velora-properties ] && [ ! -e "$(dirname "$editor")" ] || fail "a purge left the package's folders"
! dpkg-query -W velora-properties >/dev/null 2>&1 || fail "dpkg still knows velora-properties after a purge"
echo "a purge removed $etc, leftover temporary file and all, and every file of the package"
