#!/usr/bin/env bash
# The Ansible module velora.device.velora_options across a fleet: 20 hosts
# that stand for devices (local connection, each its own options.ini made
# from the sample) and one whose file is missing, run with 10 forks.
#  1. a playbook sets port, address and log level: changed on every device,
#     every file reads back; the device without a file fails with "Open ERROR";
#  2. the same again: changed on none, and no file is rewritten;
#  3. check mode with other values: changed reported, nothing written.
#   scripts/check-ansible.sh VELORA_OPTIONS
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(readlink -f "$1")
fail() { echo "check-ansible: $*" >&2; exit 1; }
command -v ansible-playbook >/dev/null || fail "ansible-playbook is missing (scripts/deps.sh test installs ansible-core)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/collections/ansible_collections/velora"
ln -s "$PWD/ansible" "$work/collections/ansible_collections/velora/device"
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_HOME=$work/ansible-home \
  ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_REMOTE_TEMP=$work/tmp ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_NOCOLOR=1 ANSIBLE_STDOUT_CALLBACK=oneline ANSIBLE_DEPRECATION_WARNINGS=0

devices=20
{
  echo "[devices]"
  for i in $(seq -w 1 $devices); do
    mkdir -p "$work/device$i"
    cp resources/options.ini "$work/device$i/options.ini"
    echo "device$i options_path=$work/device$i/options.ini"
  done
  echo "nofile options_path=$work/nofile/options.ini"
  echo "[devices:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=/usr/bin/python3"
  echo "velora_options_tool=$tool"
} >"$work/inventory"
cat >"$work/playbook.yml" <<'YAML'
- hosts: devices
  gather_facts: false
  tasks:
    - name: Point the devices at the new server
      velora.device.velora_options:
        path: "{{ options_path }}"
        executable: "{{ velora_options_tool }}"
        settings:
          server/port: "{{ port }}"
          server/address: "{{ address }}"
          log_level/level: "{{ level }}"
YAML

# Runs the playbook; prints per host "name changed failed message".
play() {
  local out=$work/run.out
  ansible-playbook -i "$work/inventory" -f 10 "$@" "$work/playbook.yml" >"$out" 2>"$work/run.err" || true
  python3 - "$out" <<'PY'
import json, re, sys
for line in open(sys.argv[1]):
    m = re.match(r"^(\S+) \| (\S+?)!? => (\{.*\})$", line.strip())
    if not m:
        continue
    result = json.loads(m.group(3))
    failed = 1 if m.group(2) == "FAILED" else 0
    print(m.group(1), 1 if result.get("changed") else 0, failed, result.get("msg", "-").replace("\n", " "))
PY
}
stamps() { for i in $(seq -w 1 $devices); do stat -c '%i %Y.%y' "$work/device$i/options.ini"; done; }
check_hosts() { # $1: expected changed on devices; $2: the report
  local report=$2 bad
  [ "$(grep -cE '^device' <<<"$report")" -eq "$devices" ] || fail "not every device reported: $report"
  bad=$(grep -E '^device' <<<"$report" | awk -v c="$1" '$2 != c || $3 != 0' || true)
  [ -z "$bad" ] || fail "devices not as expected (changed $1): $bad"
}

start=$(date +%s%N)
report=$(play -e port=8081 -e address=10.20.0.1 -e level=3)
seconds=$(( ($(date +%s%N) - start) / 1000000 ))
check_hosts 1 "$report"
grep -q '^nofile 0 1 .*Open ERROR' <<<"$report" || fail "the device without a file did not fail with Open ERROR: $(grep '^nofile' <<<"$report")"
for i in $(seq -w 1 $devices); do
  for pair in server/port=8081 server/address=10.20.0.1 log_level/level=3; do
    [ "$("$tool" --file "$work/device$i/options.ini" get "${pair%%=*}")" = "${pair#*=}" ] \
      || fail "device$i: ${pair%%=*} does not read back"
  done
done
echo "first run on $devices devices (10 forks): changed on every one, every file reads back, the device without a file failed with: $(grep '^nofile' <<<"$report" | cut -d' ' -f4-) (the run took $seconds ms)"

before=$(stamps)
report=$(play -e port=8081 -e address=10.20.0.1 -e level=3)
check_hosts 0 "$report"
[ "$(stamps)" = "$before" ] || fail "the second run rewrote a file"
echo "second run: changed on none, no file rewritten"

report=$(play --check --diff -e port=9090 -e address=10.20.0.2 -e level=1)
check_hosts 1 "$report"
[ "$(stamps)" = "$before" ] || fail "check mode wrote a file"
[ "$("$tool" --file "$work/device01/options.ini" get server/port)" = 8081 ] || fail "check mode changed a value"
echo "check mode: changed reported on every device, nothing written"
