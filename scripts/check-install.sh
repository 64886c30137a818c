#!/usr/bin/env bash
# Checks the installation and the Debian package:
#  - cmake --install puts the editor and options.ini side by side and keeps
#    an options.ini that is already there;
#  - the .deb holds exactly the expected files, with options.ini as a conffile,
#    and lintian, desktop-file-validate and appstreamcli find nothing wrong.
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
[ -f "$prefix/share/applications/velora-properties.desktop" ] || fail "no desktop entry"
echo "; the operator's own" >> "$prefix/$libdir/options.ini"
cmake --install "$build" --prefix "$prefix" >/dev/null
tail -n1 "$prefix/$libdir/options.ini" | grep -q "the operator's own" \
  || fail "a second install overwrote options.ini"
echo "cmake --install: editor and options.ini side by side; an existing options.ini is kept"

deb=$(ls "$pkgbuild"/velora-properties_*.deb | head -n1)
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 ($7 ? " " $7 " " $8 : "") }' | sed 's|^\./|/|' | grep -v '/$' | sort)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
expected=$(sort <<LIST
/etc/velora-properties/options.ini
/usr/bin/velora-options -> ../lib/$multiarch/velora-properties/velora-options
/usr/bin/velora-properties -> ../lib/$multiarch/velora-properties/velora-properties
/usr/lib/$multiarch/velora-properties/options.ini -> /etc/velora-properties/options.ini
/usr/lib/$multiarch/velora-properties/velora-options
/usr/lib/$multiarch/velora-properties/velora-properties
/usr/share/applications/velora-properties.desktop
/usr/share/doc/velora-properties/changelog.gz
/usr/share/doc/velora-properties/copyright
/usr/share/icons/hicolor/scalable/apps/velora-properties.svg
/usr/share/man/man1/velora-options.1.gz
/usr/share/man/man1/velora-properties.1.gz
/usr/share/metainfo/velora-properties.metainfo.xml
LIST
)
if [ "$contents" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$contents") >&2 || true
  fail "the package's contents differ from the list"
fi
[ "$(dpkg-deb -I "$deb" conffiles)" = "/etc/velora-properties/options.ini" ] || fail "options.ini is no conffile"
for script in postinst postrm; do
  dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 || fail "the package has no $script"
done
echo "package $(basename "$deb"): contents as listed, options.ini a conffile, maintainer scripts present"

# Debian's norms: lintian shows no error and no warning.
tags=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$tags" ] || { echo "$tags" >&2; fail "lintian reports errors or warnings"; }
desktop-file-validate packaging/velora-properties.desktop || fail "the desktop entry does not validate"
appstreamcli validate --no-net packaging/velora-properties.metainfo.xml >/dev/null \
  || fail "the AppStream metadata does not validate"
echo "lintian: no error or warning; the desktop entry and the AppStream metadata validate"
