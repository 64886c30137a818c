#!/usr/bin/env bash
# Installs the Debian package for real and checks what it does to the
# system: the group velora-config, the folder's and the file's owners and
# modes, that a member of the group may save and anyone else may not, and
# that a purge takes the folder away even with a leftover temporary file.
# Changes the system (a package, a group, two users): run it only where
# that is wanted, as root.
#   scripts/check-package-system.sh PACKAGE_BUILD_DIR
set -euo pipefail
pkgbuild=$1
fail() { echo "check-package-system: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
deb=$(ls "$PWD/$pkgbuild"/velora-properties_*.deb | head -n1)
member=velora-test-member
other=velora-test-other
cleanup() {
  for user in "$member" "$other"; do
    getent passwd "$user" >/dev/null && deluser --quiet "$user" >/dev/null 2>&1 || true
  done
  if dpkg-query -W -f='${Status}' velora-properties 2>/dev/null | grep -q 'install ok'; then
    dpkg --purge velora-properties >/dev/null 2>&1 || true
  fi
  getent group velora-config >/dev/null && delgroup --quiet velora-config >/dev/null 2>&1 || true
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
getent group velora-config >/dev/null || fail "the package made no group velora-config"
[ "$(stat -c '%U:%G %a' /etc/velora-properties)" = "root:velora-config 2775" ] \
  || fail "/etc/velora-properties is $(stat -c '%U:%G %a' /etc/velora-properties)"
[ "$(stat -c '%U:%G %a' /etc/velora-properties/options.ini)" = "root:velora-config 664" ] \
  || fail "options.ini is $(stat -c '%U:%G %a' /etc/velora-properties/options.ini)"
echo "installed: group velora-config, folder root:velora-config 2775, options.ini root:velora-config 664"

# The file the installed editor saves: the one beside its real path.
editor=$(readlink -f /usr/bin/velora-properties)
options=$(dirname "$editor")/options.ini
[ -L "$options" ] || fail "no options.ini link beside the installed editor"

# The users save with the packaged velora-options, which writes the same
# file as the editor beside it, with the same store.
adduser --quiet --disabled-password --gecos "" "$member" >/dev/null
adduser --quiet --disabled-password --gecos "" "$other" >/dev/null
adduser --quiet "$member" velora-config >/dev/null

runuser -u "$member" -- velora-options set server/port=9191 || fail "a member of velora-config could not save"
[ "$(runuser -u "$member" -- velora-options get server/port)" = 9191 ] || fail "the member's save does not read back"
grep -q '^port=9191' /etc/velora-properties/options.ini || fail "the member's save is not in the file"
[ "$(stat -c '%G %a' /etc/velora-properties/options.ini)" = "velora-config 664" ] \
  || fail "after a member's save options.ini is $(stat -c '%U:%G %a' /etc/velora-properties/options.ini)"
[ -L "$options" ] || fail "the member's save replaced the link beside the editor"
echo "a member of velora-config saved; the file kept its group and mode, the link stayed"

before=$(sha256sum < /etc/velora-properties/options.ini)
if out=$(runuser -u "$other" -- velora-options set server/port=7171 2>&1); then
  fail "a user outside velora-config saved"
fi
grep -q "Save ERROR" <<<"$out" || fail "a refused save said: $out"
grep -q "Permission denied" <<<"$out" || fail "a refused save did not say why: $out"
[ "$(sha256sum < /etc/velora-properties/options.ini)" = "$before" ] || fail "a refused save changed the file"
echo "a user outside velora-config was refused (\"$out\"); the file is untouched"

# A temporary file that a killed save may leave does not keep the folder.
touch /etc/velora-properties/options.ini.Ab12Cd
dpkg --purge velora-properties >/dev/null
[ ! -e /etc/velora-properties ] || fail "a purge left /etc/velora-properties: $(ls -A /etc/velora-properties)"
echo "a purge removed /etc/velora-properties, leftover temporary file and all"
