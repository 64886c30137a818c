#!/usr/bin/env bash
# Check mode against the real run where the save fails on the system rather
# than on the file: velora-options --check and the module's check mode each
# give the outcome and the line that the real run gives, for
#   - a read-only mount, for root and for a user who may write file and folder;
#   - a folder the user may not write, the file writable by anyone;
#   - a file the user may not write, in a folder anyone may write;
#   - an ext4 loop image with no free block: root fails;
#   - one whose free blocks are only root's reserve: a user fails, root saves.
# Root only (mounts, loop images, another user), in a mount namespace of
# its own; without root it says so and skips.
#   scripts/check-mode-table.sh VELORA_OPTIONS
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-mode-table: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "check mode where the save fails on the system: skipped, needs root (mounts, loop images, another user)"
  exit 0
fi
if [ -z "${VELORA_TABLE_NAMESPACE:-}" ]; then
  unshare -m --propagation private true 2>/dev/null \
    || { echo "check mode where the save fails on the system: skipped, no mount namespace here"; exit 0; }
  exec env VELORA_TABLE_NAMESPACE=1 unshare -m --propagation private "$0" "$@"
fi
command -v setpriv >/dev/null || fail "setpriv is missing (util-linux)"
command -v mkfs.ext4 >/dev/null || fail "mkfs.ext4 is missing (e2fsprogs)"

user=64010
work=$(mktemp -d)
loops=() mounts=()
cleanup() {
  for dir in "${mounts[@]}"; do umount "$dir" 2>/dev/null || true; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
# What the user runs and reads, where the user may read it (the clone may
# be in a home folder no one else may enter).
mkdir -p "$work/collections/ansible_collections/velora" "$work/home-root" "$work/home-user" "$work/mounts"
cp -r ansible "$work/collections/ansible_collections/velora/device"
cp "$(readlink -f "$1")" "$work/velora-options"
chmod -R a+rX "$work/collections" "$work/velora-options"
chown $user:$user "$work/home-user"
tool=$work/velora-options

cat >"$work/set.yml" <<'YAML'
- hosts: localhost
  gather_facts: false
  tasks:
    - name: Set the port
      velora.device.velora_options:
        path: "{{ options_path }}"
        executable: "{{ velora_options_tool }}"
        settings:
          server/port: "7001"
YAML

# A folder of its own per case, holding options.ini.
folder_for() { # $1: case; prints the folder
  local dir=$work/mounts/$1
  mkdir -p "$dir"
  cp resources/options.ini "$dir/options.ini"
  echo "$dir"
}
# An ext4 image of 2 MiB mounted on the case's folder (dir), root's reserve
# $2 per cent, then filled by $3 (root or user) until a write fails. ext4
# also holds back clusters of its own for its metadata, which statvfs
# counts as free even to root: none here, so that free means free.
loop_folder() { # $1: case, $2: reserve, $3: who fills
  local image=$work/$1.img loop
  dir=$work/mounts/$1
  mkdir -p "$dir"
  truncate -s 2M "$image"
  mkfs.ext4 -q -F -m "$2" "$image" || fail "mkfs.ext4 failed"
  loop=$(losetup -f --show "$image") || fail "no loop device here"
  loops+=("$loop")
  mount -t ext4 "$loop" "$dir" || fail "this kernel does not mount the ext4 image"
  mounts+=("$dir")
  echo 0 >"/sys/fs/ext4/$(basename "$loop")/reserved_clusters" || fail "ext4's own reserve cannot be set here"
  chmod 0777 "$dir"
  cp resources/options.ini "$dir/options.ini" && chmod 0666 "$dir/options.ini"
  local as=()
  [ "$3" = root ] || as=(setpriv --reuid=$user --regid=$user --clear-groups)
  # Large pieces first, then small ones, until not one more byte fits.
  "${as[@]}" sh -c 'for n in $(seq 1 4000); do head -c 65536 /dev/zero >"$1/fill.$n" 2>/dev/null || break; done
                    for n in $(seq 1 4000); do head -c 512 /dev/zero >"$1/tail.$n" 2>/dev/null || break; done; sync' \
    sh "$dir"
}
# One run of the tool: "exit line" (the one line on standard error, or "-").
tool_run() { # $1: who, $2: path, $3: --check or ""
  local as=() out
  [ "$1" = root ] || as=(setpriv --reuid=$user --regid=$user --clear-groups)
  out=$("${as[@]}" "$tool" --file "$2" $3 set server/port=7001 2>&1 >/dev/null) && echo "0 ${out:--}" || echo "$? ${out:--}"
}
# One run of the module: "failed msg".
module_run() { # $1: who, $2: path, $3: --check or ""
  local as=() home=$work/home-$1
  [ "$1" = root ] || as=(setpriv --reuid=$user --regid=$user --clear-groups)
  { "${as[@]}" env HOME="$home" USER=velora-check LOGNAME=velora-check ANSIBLE_HOME="$home/ansible" \
      ANSIBLE_LOCAL_TEMP="$home/tmp" ANSIBLE_REMOTE_TEMP="$home/tmp" ANSIBLE_COLLECTIONS_PATH="$work/collections" \
      ANSIBLE_STDOUT_CALLBACK=oneline ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0 \
      ansible-playbook -i localhost, -c local -e ansible_python_interpreter=/usr/bin/python3 \
        -e "options_path=$2" -e "velora_options_tool=$tool" $3 "$work/set.yml" 2>&1 || true; } | tee "$work/module.out" \
    | /usr/bin/python3 -c 'import json, re, sys
found = []
for line in sys.stdin:
    m = re.match(r"^localhost \| (\S+?)!? => (\{.*\})$", line.strip())
    if m and not found:
        r = json.loads(m.group(2))
        found.append("%d %s" % (1 if m.group(1) == "FAILED" else 0, r.get("msg", "-")))
print(found[0] if found else "no result")'
}

# name: who, what is made, the start of the line (or "" for a save that works)
cases=(
  "read-only-mount-root|root|ro|velora-options: Save ERROR: Read-only file system"
  "read-only-mount-user|user|ro|velora-options: Save ERROR: Read-only file system"
  "unwritable-folder|user|folder|velora-options: Save ERROR: Permission denied"
  "unwritable-file|user|file|velora-options: Save ERROR: Permission denied"
  "no-free-block|root|full|velora-options: Save ERROR: No space left on device"
  "only-roots-reserve-user|user|reserve|velora-options: Save ERROR: No space left on device"
  "only-roots-reserve-root|root|reserve|"
)
reserve=""
for row in "${cases[@]}"; do
  IFS='|' read -r name who made expected <<<"$row"
  case $made in
    ro)
      dir=$(folder_for "$name")
      chmod 0777 "$dir" && chmod 0666 "$dir/options.ini"
      mount --bind "$dir" "$dir" && mounts+=("$dir") && mount -o remount,bind,ro "$dir" ;;
    folder) dir=$(folder_for "$name") && chmod 0755 "$dir" && chmod 0666 "$dir/options.ini" ;;
    file) dir=$(folder_for "$name") && chmod 0777 "$dir" && chmod 0644 "$dir/options.ini" ;;
    full) loop_folder "$name" 0 root ;;
    reserve) [ -n "$reserve" ] || { loop_folder reserve 25 user; reserve=$dir; }; dir=$reserve ;;
  esac
  path=$dir/options.ini
  space=$(stat -f -c 'free %f, free to users %a' "$dir")
  sum=$(sha256sum <"$path")
  cli_check=$(tool_run "$who" "$path" --check) cli_real=$(tool_run "$who" "$path" "")
  [ -n "$expected" ] || cp resources/options.ini "$path" # the real run saved: back for the module's
  module_check=$(module_run "$who" "$path" --check) module_real=$(module_run "$who" "$path" "")
  if [ -n "$expected" ]; then
    [ "$cli_check" = "1 $expected: $path" ] || fail "$name: velora-options --check: $cli_check ($space)"
    [ "$module_check" = "1 $expected: $path" ] || fail "$name: the module's check mode: $module_check ($space): $(tail -5 "$work/module.out")"
    [ "$(sha256sum <"$path")" = "$sum" ] || fail "$name: a failing run wrote the file"
  else
    [ "$cli_check" = "0 -" ] && [ "$module_check" = "0 1 setting changed" ] \
      || fail "$name: check mode says it fails: $cli_check / $module_check ($space)"
  fi
  [ "$cli_check" = "$cli_real" ] || fail "$name: velora-options --check said $cli_check, the set $cli_real"
  [ "$module_check" = "$module_real" ] || fail "$name: the module's check mode said $module_check, the run $module_real"
  printf '%-24s %-5s check = run: %s (%s)\n' "$name" "$who" "${expected:-saved}" "$space"
done
echo "check mode where the save fails on the system: velora-options --check and the module's check mode said what the real run said, ${#cases[@]} cases"
