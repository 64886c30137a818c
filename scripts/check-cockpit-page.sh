#!/usr/bin/env bash
# The Cockpit page on the installed packages, in a real headless Chromium
# (tests/cockpit/page_test.py says what it checks). Installs
# velora-properties and cockpit-velora-properties from PACKAGE_BUILD_DIR,
# makes a member of velora-config, a user outside it and an administrator
# (in sudo, not a member), and runs a system
# bus, the settings service, cockpit-ws and the browser together in one
# private mount and PID namespace, so that nothing of them reaches the host
# and all of them end with it. Where the packages bring no settings service
# yet, a stand-in with its interface (tests/cockpit/stand_in_service.py)
# runs on that bus instead, and the script says so.
# axe-core comes from npm into BUILD_DIR/axe, for this test alone.
# Changes the system (packages, two users): run it only where that is
# wanted, as root.
#   scripts/check-cockpit-page.sh PACKAGE_BUILD_DIR BUILD_DIR
set -euo pipefail
pkgbuild=$(cd "$1" && pwd)
mkdir -p "$2"
build=$(cd "$2" && pwd)
fail() { echo "check-cockpit-page: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
cd "$(dirname "$0")/.."
tree=$(pwd)

# axe-core, pinned to a major version, into the build folder only.
if [ ! -f "$build/axe/node_modules/axe-core/axe.min.js" ]; then
  npm install --silent --no-audit --no-fund --prefix "$build/axe" axe-core@4 >/dev/null \
    || fail "npm could not install axe-core"
fi
axe_js=$build/axe/node_modules/axe-core/axe.min.js
# The page's PatternFly files are the pinned release's, unchanged.
./cockpit/patternfly/vendor.sh --check || fail "the page's PatternFly files differ from the release they name"
echo "axe-core $(node -p "require('$build/axe/node_modules/axe-core/package.json').version" 2>/dev/null || echo '?')"

# The same lock as scripts/check-package-system.sh: the packages, the group
# and the users are the whole system's.
mkdir -p /run/lock
exec 9>/run/lock/velora-package-system.lock
if ! flock -n 9; then
  echo "another package check holds /run/lock/velora-package-system.lock; waiting for it"
  flock -w 1800 9 || fail "another run of a package check held the lock for half an hour"
fi

member=velora-web-member
other=velora-web-other
admin=velora-web-admin
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
options=/etc/velora-properties/options.ini
work=$(mktemp -d)
chmod 755 "$work"
# A user goes once the last of its processes has: the namespace's are
# reaped a moment after it ends, so the removal is tried for a few seconds.
remove_users() {
  for user in "$member" "$other" "$admin"; do
    for _ in $(seq 10); do
      getent passwd "$user" >/dev/null || break
      deluser --quiet --remove-home "$user" >/dev/null 2>&1 || sleep 1
    done
  done
}
cleanup() {
  remove_users
  dpkg --purge cockpit-velora-properties velora-properties >/dev/null 2>&1 || true
  getent group velora-config >/dev/null && delgroup --quiet velora-config >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
# apt waits for another package manager that holds its lock.
apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$pkgbuild"/velora-properties_*.deb "$pkgbuild"/cockpit-velora-properties_*.deb >/dev/null \
  || fail "the packages did not install"
[ -f /usr/share/cockpit/velora-properties/manifest.json ] || fail "the page is not installed"
remove_users # left by a run that was ended before its cleanup
for user in "$member" "$other" "$admin"; do
  getent passwd "$user" >/dev/null && fail "the user $user is left from another run and cannot be removed"
  adduser --quiet --disabled-password --gecos "" "$user" >/dev/null
  echo "$user:$password" | chpasswd
done
adduser --quiet "$member" velora-config >/dev/null
adduser --quiet "$admin" sudo >/dev/null
# A value that is not UTF-8 (Latin-1 "été"), which the page shows one
# byte a character and must leave as it is.
velora-options --file "$options" set start_up/program1=$'\xe9t\xe9' >/dev/null

if [ -f /usr/share/dbus-1/system-services/invalid.velora.Properties1.service ]; then
  service=packaged
  echo "the settings service: the packaged one, activated by the bus, polkitd deciding"
else
  service=stand-in
  echo "the settings service: none in the packages yet, so the stand-in with its interface runs instead"
fi
# The editor's hints, which the page's must match case for case.
[ -x "$build/tests/field_hint_cases" ] || fail "no $build/tests/field_hint_cases: build the tests first"
"$build/tests/field_hint_cases" > "$work/hint-cases.json"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$build/cockpit-screenshots"

# Inside the namespace: a bus of its own on a tmpfs at /run/dbus, the
# service, cockpit-ws, then the browser's test. Everything ends with the
# namespace's first process.
unshare --mount --propagation private --pid --fork --mount-proc \
  env VELORA_SERVICE="$service" VELORA_WORK="$work" bash -euo pipefail -c '
  mount -t tmpfs -o mode=755 tmpfs /run/dbus
  config=/usr/share/dbus-1/system.conf
  if [ "$VELORA_SERVICE" = stand-in ]; then
    config=$VELORA_WORK/bus.conf
    cat > "$config" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/system.conf</include>
  <policy user="root"><allow own="invalid.velora.Properties1"/></policy>
  <policy context="default"><allow send_destination="invalid.velora.Properties1"/></policy>
</busconfig>
CONF
  fi
  dbus-daemon --config-file="$config" --fork --print-pid >/dev/null
  if [ "$VELORA_SERVICE" = stand-in ]; then
    /usr/bin/python3 tests/cockpit/stand_in_service.py /usr/bin/velora-options "$0" &
    for _ in $(seq 50); do
      dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:invalid.velora.Properties1 2>/dev/null | grep -q "boolean true" && break
      sleep 0.1
    done
  fi
  /usr/lib/cockpit/cockpit-ws --no-tls --port "$1" --address 127.0.0.1 >"$VELORA_WORK/cockpit-ws.log" 2>&1 &
  for _ in $(seq 100); do
    /usr/bin/python3 -c "import socket; socket.create_connection((\"127.0.0.1\", $1), 1)" 2>/dev/null && break
    sleep 0.1
  done
  /usr/bin/python3 tests/cockpit/page_test.py "http://127.0.0.1:$1" "$0" "$2" "$3" "$4" "$5" "$6" "$7" "$8"
' "$options" "$port" "$member" "$other" "$password" "$axe_js" "$build/cockpit-screenshots" "$work/hint-cases.json" "$admin" \
  || { tail -n 20 "$work/cockpit-ws.log" >&2 || true; fail "the page's test failed"; }
echo "screenshots: $(cd "$build/cockpit-screenshots" && ls | paste -sd ' ')"
