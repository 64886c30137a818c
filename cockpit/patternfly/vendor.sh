#!/usr/bin/env bash
# The PatternFly 4 files the page uses, copied unchanged from the npm
# release named below (the major version of Cockpit 287's own shell), so
# that the package builds without any network: dpkg-buildpackage's clean
# build reaches no registry, and Debian 12 packages no PatternFly 4.
#   cockpit/patternfly/vendor.sh          copies them here from npm
#   cockpit/patternfly/vendor.sh --check  says whether the copies here are
#                                          byte for byte the release's
# The package's license (MIT) is in debian/copyright; the release carries
# no license file of its own, its package.json names it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release=@patternfly/patternfly@4.224.5
files=(
  patternfly-base.css
  components/Alert/alert.css
  components/Button/button.css
  components/Check/check.css
  components/Form/form.css
  components/FormControl/form-control.css
  components/Radio/radio.css
  components/Spinner/spinner.css
  components/Tabs/tabs.css
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$release" >/dev/null) || { echo "vendor.sh: npm could not fetch $release" >&2; exit 1; }
tar -xzf "$work"/*.tgz -C "$work"
status=0
for f in "${files[@]}"; do
  if [ "${1:-}" = --check ]; then
    cmp -s "$work/package/$f" "$here/$f" || { echo "vendor.sh: $f is not $release's" >&2; status=1; }
  else
    mkdir -p "$here/$(dirname "$f")"
    cp "$work/package/$f" "$here/$f"
  fi
done
[ "${1:-}" != --check ] || [ $status -ne 0 ] || echo "the PatternFly files are $release's, byte for byte"
exit $status
