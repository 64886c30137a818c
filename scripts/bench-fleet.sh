#!/usr/bin/env bash
# The Ansible module velora.device.velora_options beside community.general's
# ini_file, doing the same three edits (server/port, server/address,
# log_level/level) on local stand-ins for devices, in one playbook run per
# phase: each host has two copies of the sample, one for each module, and
# the two tasks run one after the other on every host. Phases: the first run
# (every file changes), the second (nothing to change) and check mode. It
# prints each task's time, per host, and the bytes each module leaves.
# Not part of ./test.sh. Installs Debian's ansible (which brings
# community.general) when ini_file is missing.
#   scripts/bench-fleet.sh [HOSTS [VELORA_OPTIONS [OLD_VELORA_OPTIONS]]]
# Without VELORA_OPTIONS it builds the bench preset's. With
# OLD_VELORA_OPTIONS it also counts, with strace, the rewrites and data
# syncs of one three-pair set by each tool.
set -euo pipefail
cd "$(dirname "$0")/.."
hosts=${1:-200}
forks=10
fail() { echo "bench-fleet: $*" >&2; exit 1; }
say() { echo "$(date +%T) $*"; }

if [ -n "${2:-}" ]; then
  tool=$(readlink -f "$2")
else
  ./scripts/deps.sh build bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target velora-options >/dev/null
  tool=$PWD/build-bench/cli/velora-options
fi
[ -x "$tool" ] || fail "no velora-options at $tool"

if ! ansible-doc -t module community.general.ini_file >/dev/null 2>&1; then
  say "installing Debian's ansible for community.general's ini_file"
  . scripts/apt-wait.sh
  apt_get install -y -qq --no-install-recommends ansible >/dev/null
  ansible-doc -t module community.general.ini_file >/dev/null 2>&1 || fail "ini_file is still missing"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/collections/ansible_collections/velora" "$work/callbacks"
ln -s "$PWD/ansible" "$work/collections/ansible_collections/velora/device"
# Debian's ansible keeps its collections in its own folder: search both.
export ANSIBLE_COLLECTIONS_PATH=$work/collections:/usr/lib/python3/dist-packages/ansible_collections \
  ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_REMOTE_TEMP=$work/tmp \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_NOCOLOR=1 ANSIBLE_DEPRECATION_WARNINGS=0 \
  ANSIBLE_CALLBACK_PLUGINS=$work/callbacks ANSIBLE_CALLBACKS_ENABLED=task_times ANSIBLE_STDOUT_CALLBACK=oneline

# Each task's wall time, from its start to the next task's (or the end).
cat >"$work/callbacks/task_times.py" <<'PY'
import json, os, time
from ansible.plugins.callback import CallbackBase

class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'task_times'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super().__init__()
        self.times, self.current, self.failed = {}, None, 0

    def _close(self):
        if self.current:
            name, start = self.current
            self.times[name] = self.times.get(name, 0.0) + time.monotonic() - start

    def v2_playbook_on_task_start(self, task, is_conditional):
        self._close()
        self.current = (task.get_name(), time.monotonic())

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.failed += 1

    def v2_playbook_on_stats(self, stats):
        self._close()
        with open(os.environ['TASK_TIMES'], 'w') as f:
            json.dump(dict(times=self.times, failed=self.failed), f)
PY

{
  echo "[devices]"
  for i in $(seq -w 1 "$hosts"); do
    mkdir -p "$work/h$i"
    cp resources/options.ini "$work/h$i/velora.ini"
    cp resources/options.ini "$work/h$i/ini_file.ini"
    echo "h$i dir=$work/h$i"
  done
  echo "[devices:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=/usr/bin/python3"
  echo "velora_options_tool=$tool"
} >"$work/inventory"
cat >"$work/playbook.yml" <<'YAML'
- hosts: devices
  gather_facts: false
  tasks:
    # Takes the play's start-up (workers, connections), so that neither
    # measured task pays for it.
    - name: warm-up
      ansible.builtin.ping:
    - name: velora_options
      velora.device.velora_options:
        path: "{{ dir }}/velora.ini"
        executable: "{{ velora_options_tool }}"
        settings:
          server/port: "{{ port }}"
          server/address: "{{ address }}"
          log_level/level: "{{ level }}"
    - name: ini_file
      community.general.ini_file:
        path: "{{ dir }}/ini_file.ini"
        section: "{{ item.section }}"
        option: "{{ item.option }}"
        value: "{{ item.value }}"
        no_extra_spaces: true
      loop:
        - {section: server, option: port, value: "{{ port }}"}
        - {section: server, option: address, value: "{{ address }}"}
        - {section: log_level, option: level, value: "{{ level }}"}
YAML

# One phase: the playbook once; prints the two tasks' times per host.
phase() {
  local label=$1; shift
  TASK_TIMES=$work/times.json ansible-playbook -i "$work/inventory" -f "$forks" "$@" "$work/playbook.yml" \
    >"$work/run.out" 2>&1 || fail "$label: the playbook failed: $(tail -5 "$work/run.out")"
  /usr/bin/python3 - "$work/times.json" "$hosts" "$label" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
hosts = int(sys.argv[2])
if data['failed']:
    sys.exit('%s: %d hosts failed' % (sys.argv[3], data['failed']))
v, i = data['times']['velora_options'], data['times']['ini_file']
print('| %s | %.1f s (%.1f ms/host) | %.1f s (%.1f ms/host) | %.2f× |'
      % (sys.argv[3], v, 1000 * v / hosts, i, 1000 * i / hosts, i / v))
PY
}
sums() { cat "$work"/h*/"$1" | sha256sum; }

say "$hosts local hosts, $forks forks, $(nproc) cores; velora-options: $tool; ini_file: community.general $(ansible-galaxy collection list community.general 2>/dev/null | awk '/community.general/ {print $2}' | head -1)"
echo "Wall time of each task over all hosts (and that time ÷ hosts, with $forks forks):"
echo "| phase | velora_options (one task, three settings) | ini_file (one task looping over the three) | ini_file ÷ velora_options |"
echo "|---|---|---|---|"
phase "first run" -e port=8081 -e address=10.20.0.1 -e level=3
before_v=$(sums velora.ini) before_i=$(sums ini_file.ini)
phase "second run" -e port=8081 -e address=10.20.0.1 -e level=3
[ "$(sums velora.ini)" = "$before_v" ] && [ "$(sums ini_file.ini)" = "$before_i" ] || fail "the second run changed a file"
phase "check mode" --check -e port=9090 -e address=10.20.0.2 -e level=1
[ "$(sums velora.ini)" = "$before_v" ] && [ "$(sums ini_file.ini)" = "$before_i" ] || fail "check mode changed a file"

# The bytes each leaves: against the sample with the three values edited in place.
expected=$work/expected.ini
sed -e 's/^port=8080\r$/port=8081\r/' -e 's/^address=192.168.10.20\r$/address=10.20.0.1\r/' \
  -e 's/^level=2\r$/level=3\r/' resources/options.ini >"$expected"
for module in velora ini_file; do
  f=$work/h$(printf "%0${#hosts}d" 1)/$module.ini
  printf '%s: %d bytes, %d CR LF line ends of %d lines, %d comment lines of %d; ' "$module" "$(stat -c %s "$f")" \
    "$(grep -c $'\r$' "$f" || true)" "$(wc -l <"$f")" "$(grep -c '^;' "$f" || true)" "$(grep -c '^;' resources/options.ini)"
  if cmp -s "$f" "$expected"; then
    echo "byte for byte the sample with the three values edited"
  elif tr -d '\r' <"$expected" | cmp -s - "$f"; then
    echo "the sample with the three values edited, but every CR LF turned into LF"
  else
    echo "not the sample with the three values edited: $(diff <(tr -d '\r' <"$expected") <(tr -d '\r' <"$f") | grep -c '^[<>]') lines differ, line ends aside"
  fi
done

if [ -n "${3:-}" ]; then
  command -v strace >/dev/null || fail "strace is missing (scripts/deps.sh test installs it)"
  for t in "$3" "$tool"; do
    f=$work/strace.ini
    cp resources/options.ini "$f"
    strace -f -qq -o "$work/trace" -e trace=rename,renameat,renameat2,fsync,fdatasync \
      "$t" --file "$f" set server/port=9 server/address=10.1.1.1 log_level/level=4
    echo "$t, one set of three pairs: $(grep -cE '^[0-9]+ +rename' "$work/trace") rewrites (renames), $(grep -cE '^[0-9]+ +fdatasync' "$work/trace") data syncs, $(grep -cE '^[0-9]+ +fsync' "$work/trace") full syncs (the new file's and its folder's)"
  done
fi
