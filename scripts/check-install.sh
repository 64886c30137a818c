#!/usr/bin/env bash
# Checks the installation and the Debian package:
#  - cmake --install puts the editor, the service and options.ini side by
#    side, the activation file naming the installed service, and keeps an
#    options.ini that is already there;
#  - the .deb holds exactly the expected files, no conffile, its maintainer
#    scripts, the version of its programs, an activation file that starts
#    the installed service as root or through its systemd unit, the unit's
#    exposure as systemd-analyze rates it (printed; at most 1.0), and the
#    tree's bus and polkit files;
#  - lintian on the .changes (source and binary packages, --pedantic),
#    desktop-file-validate, appstreamcli --pedantic and mandoc find nothing
#    wrong.
# Usage: scripts/check-install.sh BUILD_DIR PACKAGE_BUILD_DIR
set -euo pipefail
build=$1
pkgbuild=$2
fail() { echo "check-install: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && ls -d lib*/velora-properties lib/*/velora-properties 2>/dev/null | head -n1)
[ -n "$libdir" ] || fail "no velora-properties folder under $prefix/lib"
[ -x "$prefix/$libdir/velora-properties" ] || fail "the editor is not installed"
cmp -s "$prefix/$libdir/options.ini" resources/options.ini || fail "the sample options.ini is not beside the editor"
[ "$(readlink -f "$prefix/bin/velora-properties")" = "$(readlink -f "$prefix/$libdir/velora-properties")" ] \
  || fail "bin/velora-properties does not lead to the editor"
[ -f "$prefix/share/applications/invalid.velora.properties.desktop" ] || fail "no desktop entry"
[ -x "$prefix/$libdir/velora-propertiesd" ] || fail "the settings service is not installed beside the editor"
grep -qx "Exec=$prefix/$libdir/velora-propertiesd" "$prefix/share/dbus-1/system-services/invalid.velora.Properties1.service" \
  || fail "the activation file does not start the installed service"
grep -qx "ExecStart=$prefix/$libdir/velora-propertiesd" "$prefix/lib/systemd/system/velora-propertiesd.service" \
  || fail "the systemd unit does not start the installed service"
echo "; the operator's own" >> "$prefix/$libdir/options.ini"
cmake --install "$build" --prefix "$prefix" >/dev/null
tail -n1 "$prefix/$libdir/options.ini" | grep -q "the operator's own" \
  || fail "a second install overwrote options.ini"
echo "cmake --install: editor, service and options.ini side by side; an existing options.ini is kept"

deb=$(ls "$pkgbuild"/velora-properties_*.deb | head -n1)
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 ($7 ? " " $7 " " $8 : "") }' | sed 's|^\./|/|' | grep -v '/$' | sort)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
expected=$(sort <<LIST
/usr/bin/velora-options -> ../lib/$multiarch/velora-properties/velora-options
/usr/bin/velora-properties -> ../lib/$multiarch/velora-properties/velora-properties
/usr/lib/$multiarch/velora-properties/options.ini -> /etc/velora-properties/options.ini
/usr/lib/$multiarch/velora-properties/velora-options
/usr/lib/$multiarch/velora-properties/velora-properties
/usr/lib/$multiarch/velora-properties/velora-propertiesd
/usr/lib/$multiarch/velora-properties/velora-service-client.so
/usr/lib/tmpfiles.d/velora-properties.conf
/usr/share/applications/invalid.velora.properties.desktop
/usr/share/doc/velora-properties/changelog.gz
/usr/share/dbus-1/system-services/invalid.velora.Properties1.service
/usr/share/dbus-1/system.d/invalid.velora.Properties1.conf
/usr/share/doc/velora-properties/copyright
/usr/share/icons/hicolor/scalable/apps/velora-properties.svg
/usr/share/man/man1/velora-options.1.gz
/usr/share/man/man1/velora-properties.1.gz
/usr/share/man/man8/velora-propertiesd.8.gz
/usr/share/metainfo/invalid.velora.properties.metainfo.xml
/usr/share/polkit-1/actions/invalid.velora.properties.policy
/usr/share/polkit-1/rules.d/invalid.velora.properties.rules
/usr/share/velora-properties/options.ini
/lib/systemd/system/velora-propertiesd.service
LIST
)
if [ "$contents" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$contents") >&2 || true
  fail "the package's contents differ from the list"
fi
! dpkg-deb -I "$deb" conffiles >/dev/null 2>&1 || fail "the package has conffiles: $(dpkg-deb -I "$deb" conffiles)"
for script in preinst postinst prerm postrm; do
  dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 || fail "the package has no $script"
done
unpacked=$(mktemp -d)
trap 'rm -rf "$prefix" "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
cmp -s "$unpacked/usr/share/velora-properties/options.ini" resources/options.ini || fail "the packaged sample is not resources/options.ini"
# The bus starts the service by the path its activation file names, as root.
service=$unpacked/usr/share/dbus-1/system-services/invalid.velora.Properties1.service
[ "$(grep '^Exec=' "$service")" = "Exec=/usr/lib/$multiarch/velora-properties/velora-propertiesd" ] \
  || fail "the activation file starts $(grep '^Exec=' "$service")"
grep -qx 'User=root' "$service" || fail "the activation file does not start the service as root"
grep -qx 'SystemdService=velora-propertiesd.service' "$service" || fail "the activation file names no systemd unit"
# The unit starts the same program, and its sandbox leaves it an exposure
# of at most 1.0 as systemd rates it (lower is safer).
unit=$unpacked/lib/systemd/system/velora-propertiesd.service
[ "$(grep '^ExecStart=' "$unit")" = "ExecStart=/usr/lib/$multiarch/velora-properties/velora-propertiesd" ] \
  || fail "the unit starts $(grep '^ExecStart=' "$unit")"
grep -qx 'Type=dbus' "$unit" && grep -qx 'BusName=invalid.velora.Properties1' "$unit" || fail "the unit is no Type=dbus unit of the service's name"
rating=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1) || { echo "$rating" >&2; fail "systemd-analyze could not rate the unit"; }
exposure=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$rating")
[ -n "$exposure" ] || { echo "$rating" >&2; fail "systemd-analyze gave no exposure level"; }
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.0) }' || { grep '✗' <<<"$rating" >&2; fail "the unit's exposure $exposure is above 1.0"; }
echo "exposure of velora-propertiesd.service (systemd-analyze security --offline=true): $exposure, at most 1.0"
for data in usr/share/dbus-1/system.d/invalid.velora.Properties1.conf usr/share/polkit-1/actions/invalid.velora.properties.policy \
            usr/share/polkit-1/rules.d/invalid.velora.properties.rules; do
  cmp -s "$unpacked/$data" "packaging/${data##*/}" || fail "the package's $data is not packaging/${data##*/}"
done
version=$(dpkg-deb -f "$deb" Version)
for program in velora-properties velora-options velora-propertiesd; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/lib/$multiarch/velora-properties/$program" --version)
  [ "$said" = "$program $version" ] || fail "the package $version holds $said"
done
echo "package $(basename "$deb"): contents as listed, no conffile, maintainer scripts present, programs of version $version"

# The Cockpit page: its files alone, the data made from the tree's own.
page_deb=$(ls "$pkgbuild"/cockpit-velora-properties_*.deb | head -n1)
page=/usr/share/cockpit/velora-properties
contents=$(dpkg-deb -c "$page_deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort)
expected=$(sort <<LIST
$page/index.html
$page/manifest.json
$page/page-data.js
$page/patternfly/components/Alert/alert.css
$page/patternfly/components/Button/button.css
$page/patternfly/components/Check/check.css
$page/patternfly/components/Form/form.css
$page/patternfly/components/FormControl/form-control.css
$page/patternfly/components/Radio/radio.css
$page/patternfly/components/Spinner/spinner.css
$page/patternfly/components/Tabs/tabs.css
$page/patternfly/patternfly-base.css
$page/po.zh_CN.js
$page/velora-properties.css
$page/velora-properties.js
/usr/share/doc/cockpit-velora-properties/changelog.gz
/usr/share/doc/cockpit-velora-properties/copyright
LIST
)
if [ "$contents" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$contents") >&2 || true
  fail "the Cockpit page's package contents differ from the list"
fi
dpkg-deb -x "$page_deb" "$unpacked"
! grep -qE 'cockpit\.(spawn|script|file)|cockpit\.channel|cockpit\.http' "$unpacked$page"/*.js \
  || fail "the Cockpit page runs a program or opens a file or channel of its own"
echo "package $(basename "$page_deb"): the page's files as listed; it uses D-Bus only"

# Debian's norms: lintian shows no error and no warning, pedantic included,
# on the source and the binary package.
# Under emulation scripts/fresh-debian-check.sh runs the same lintian
# natively on this package, from outside the emulated system.
changes=$(ls "$pkgbuild"/velora-properties_*.changes | head -n1)
if [ -z "${VELORA_EMULATED:-}" ]; then
  tags=$(lintian --pedantic --allow-root --tag-display-limit 0 "$changes" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$tags" ] || { echo "$tags" >&2; fail "lintian reports errors or warnings"; }
fi
desktop-file-validate packaging/invalid.velora.properties.desktop || fail "the desktop entry does not validate"
grep -q '^Name\[zh_CN\]=' packaging/invalid.velora.properties.desktop || fail "the desktop entry has no Chinese name"
out=$(appstreamcli validate --pedantic --no-net packaging/invalid.velora.properties.metainfo.xml 2>&1) \
  || { echo "$out" >&2; fail "the AppStream metadata does not validate"; }
! grep -qE '^[EW]: ' <<<"$out" || { echo "$out" >&2; fail "appstreamcli warns"; }
out=$(mandoc -T lint -W warning packaging/velora-properties.1 "$build/cli/velora-options.1" packaging/velora-propertiesd.8 2>&1) \
  || { echo "$out" >&2; fail "mandoc finds faults in the manual pages"; }
if [ -z "${VELORA_EMULATED:-}" ]; then
  echo "lintian --pedantic on $(basename "$changes"): no error or warning; the desktop entry, the AppStream metadata and the manual pages validate"
else
  echo "the desktop entry, the AppStream metadata and the manual pages validate; lintian runs natively on $(basename "$changes")"
fi
