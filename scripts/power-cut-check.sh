#!/usr/bin/env bash
# Simulates a power cut right after a save returns: options.ini lies on a
# small ext4 file system on a loop device; as soon as the save reports
# success, the device's image is copied (what the disk holds at that moment),
# the copy's journal is replayed with e2fsck as at the next boot, and the
# value is read from it. Done with the editor's own save, and for contrast
# with a replace that syncs the file but not its folder.
#   scripts/power-cut-check.sh [tries]     (root; needs a loop device)
set -euo pipefail
cd "$(dirname "$0")/.."
tries=${1:-5}
[ "$(id -u)" -eq 0 ] || { echo "power-cut-check: needs root (loop device, mount)" >&2; exit 2; }
cmake --preset tests >/dev/null
cmake --build --preset tests -j"$(nproc)" --target save_once >/dev/null
save_once=$PWD/build-tests/tests/save_once

work=$(mktemp -d)
disk=$work/disk.img
mnt=$work/mnt
snap=$work/snap
mkdir -p "$mnt" "$snap"
cleanup() {
  umount "$snap" 2>/dev/null || true
  umount "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 64M "$disk"
mkfs.ext4 -q -F "$disk"
mount -o loop,commit=5 "$disk" "$mnt"

# The replace without the folder's sync: new file written and synced, renamed.
unsynced_save() {
  python3 - "$1" "$2" <<'PY'
import os, sys, tempfile
path, value = sys.argv[1], sys.argv[2]
text = open(path, 'rb').read()
start = text.index(b'port=') + 5
end = text.index(b'\r\n', start)
with tempfile.NamedTemporaryFile(dir=os.path.dirname(path), prefix='.options.ini.', delete=False) as f:
    f.write(text[:start] + value.encode() + text[end:])
    f.flush()
    os.fdatasync(f.fileno())
os.rename(f.name, path)
PY
}

port_after_cut() {
  cp --sparse=always "$disk" "$work/cut.img"
  e2fsck -fy "$work/cut.img" >/dev/null 2>&1 || true
  mount -o loop,ro "$work/cut.img" "$snap"
  grep -a '^port=' "$snap/options.ini" | tr -d '\r' | cut -d= -f2
  umount "$snap"
}

kept=0; lost_unsynced=0
for i in $(seq 1 "$tries"); do
  cp resources/options.ini "$mnt/options.ini"
  sync
  value=$((9000 + i))
  "$save_once" "$mnt/options.ini" server port "$value"
  got=$(port_after_cut)
  [ "$got" = "$value" ] && kept=$((kept + 1))
  echo "save $i: port $value saved; after the cut the file says $got"

  sync
  value=$((7000 + i))
  unsynced_save "$mnt/options.ini" "$value"
  got=$(port_after_cut)
  [ "$got" = "$value" ] || lost_unsynced=$((lost_unsynced + 1))
  echo "  without the folder's sync: port $value saved; after the cut the file says $got"
done
echo "the editor's save: $kept of $tries new values survived a cut right after the save"
echo "without the folder's sync: $lost_unsynced of $tries new values were lost"
[ "$kept" -eq "$tries" ]
