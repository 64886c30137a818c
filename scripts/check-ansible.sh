#!/usr/bin/env bash
# The Ansible module velora.device.velora_options across a fleet: 20 hosts
# that stand for devices (local connection, each its own options.ini made
# from the sample) and one whose file is missing, run with 10 forks.
#  1. a playbook sets port, address and log level: changed on every device,
#     every file reads back; the device without a file fails with "Open ERROR";
#  2. the same again: changed on none, and no file is rewritten;
#  3. check mode with other values: changed reported, nothing written;
#  4. one bad value among good ones: nothing written anywhere, changed false,
#     the message names the setting (a value the module refuses, and a key
#     the tool refuses);
#  5. a run shown with -vvv --diff that sets the token: neither the old nor
#     the new token is in its output;
#  6. backup: the copy's bytes are the old file's; mode in check mode and for
#     real; a null value refused;
#  7. as root: mode, owner and group while a member swaps a link to a
#     root-only file in after every rename, over 50 runs (the target never
#     changes); owner: root twice with a member's planted link (refused);
#     mode on a root-owned link's path, as the package's default path is
#     (lands on the file); attributes and SELinux options refused; on a
#     path in a member's own folder, only what stays hers on the way is
#     followed (links out, a folder swapped for one, a root-owned file:
#     refused, nothing of the root-only file shown or changed);
#  8. a token that YAML reads as a number: in neither -vvv nor the json
#     callback's output; a token changed alone shows as a change in check
#     mode with --diff;
#     the token on every error path the module has (options it does not
#     take, a wrong type of each typed option, bad settings, a bad mode or
#     owner, the tool missing or failing) with the default callback, -vvv,
#     the JSON results and the log file: in none of them;
#     a token 1 beside a port set to 8081: the diff shows the port whole;
#  9. check mode on a refusal (an empty file, a folder, a value the file's
#     text refuses) fails as the real run does, with its message, writing
#     nothing;
#     and where the save fails on the system (scripts/check-mode-table.sh:
#     read-only mounts, folders and files the user may not write, full
#     ext4 images), velora-options --check and the module's check mode say
#     what the real run says;
# 10. a save whose folder's sync fails after the rename (EIO injected by
#     strace): failed, changed, with its backup_file, the message naming the
#     step; an owner that does not exist: refused before anything is written;
# 11. as root, a file bind-mounted over the device's (as into a container),
#     in a mount namespace of its own: refused without unsafe_writes, written
#     in place with it;
# 12. velora_options_info on every device: the keys the tool lists, an
#     absent one null, the token masked (shown with show_secrets), in check
#     mode too; the device without a file fails with "Open ERROR";
#     a golden device's settings copied to another: with the masked token
#     refused, the target's token kept; without the token, copied;
# 13. the collection's ansible-test sanity checks that need no network:
#     compile, import, pep8, pylint, validate-modules, yamllint (Debian's
#     packages in one virtual environment; any attempt to reach the network
#     fails at once instead of waiting); the changelog test is skipped
#     (antsibull-changelog is not in Debian 12), and ansible-lint's
#     production profile runs on the same copy.
#   scripts/check-ansible.sh VELORA_OPTIONS
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(readlink -f "$1")
fail() { echo "check-ansible: $*" >&2; exit 1; }
command -v ansible-playbook >/dev/null || fail "ansible-playbook is missing (scripts/deps.sh ansible installs ansible-core)"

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

cat >"$work/set.yml" <<'YAML'
- hosts: devices
  gather_facts: false
  tasks:
    - name: Set what the case gives
      velora.device.velora_options:
        path: "{{ options_path }}"
        executable: "{{ velora_options_tool }}"
        settings: "{{ settings }}"
        backup: "{{ backup | default(omit) }}"
        mode: "{{ mode | default(omit) }}"
        owner: "{{ owner | default(omit) }}"
        group: "{{ group | default(omit) }}"
        attributes: "{{ attributes | default(omit) }}"
        setype: "{{ setype | default(omit) }}"
        unsafe_writes: "{{ unsafe | default(omit) }}"
YAML

# Runs a playbook (playbook.yml unless the first argument is another);
# prints per host "name changed failed message" and keeps each host's
# result in $work/results/NAME.json.
play() {
  local out=$work/run.out book=$work/playbook.yml
  case "${1:-}" in *.yml) book=$work/$1; shift ;; esac
  ansible-playbook -i "$work/inventory" -f 10 "$@" "$book" >"$out" 2>"$work/run.err" || true
  rm -rf "$work/results" && mkdir "$work/results"
  /usr/bin/python3 - "$out" "$work/results" <<'PY'
import json, re, sys
for line in open(sys.argv[1]):
    m = re.match(r"^(\S+) \| (\S+?)!? => (\{.*\})$", line.strip())
    if not m:
        continue
    result = json.loads(m.group(3))
    with open('%s/%s.json' % (sys.argv[2], m.group(1)), 'w') as f:
        json.dump(result, f)
    failed = 1 if m.group(2) == "FAILED" else 0
    print(m.group(1), 1 if result.get("changed") else 0, failed, result.get("msg", "-").replace("\n", " "))
PY
}
# A field of a host's last result.
field() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$work/results/$1.json" "$2"; }
stamps() { for i in $(seq -w 1 $devices); do stat -c '%i %Y.%y' "$work/device$i/options.ini"; done; }
contents() { cat "$work"/device*/options.ini | sha256sum; }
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
[ "$(field nofile changed_settings)" = "['server/port', 'server/address', 'log_level/level']" ] \
  || fail "the failed device does not name the settings that do not hold: $(field nofile changed_settings)"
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

# One bad value among good ones, on every device: nothing written anywhere.
before=$(stamps) sums=$(contents)
for bad in '"server/address": "a\nb"' '"server/bogus": "1"'; do
  name=$(cut -d'"' -f2 <<<"$bad")
  report=$(play set.yml -e "{\"settings\": {\"server/port\": \"7\", $bad, \"log_level/level\": \"4\"}}")
  [ "$(grep -c "^device[0-9]* 0 1 .*$name" <<<"$report")" -eq "$devices" ] \
    || fail "a bad value ($name) did not fail alone with its name on every device: $report"
  [ "$(stamps)" = "$before" ] && [ "$(contents)" = "$sums" ] || fail "a task with a bad value ($name) wrote a file"
  echo "one bad value among three ($name), on every device: nothing written, changed false: $(grep -m1 '^device' <<<"$report" | cut -d' ' -f4-)"
done

# The token: set with -vvv --diff on one device; neither the old token nor
# the new one is in anything Ansible shows.
old_token=$("$tool" --file "$work/device01/options.ini" get server/token)
[ -n "$old_token" ] || fail "the sample has no token to keep secret"
new_token=tok-$RANDOM-$RANDOM-secret
ANSIBLE_STDOUT_CALLBACK=default ansible-playbook -i "$work/inventory" --limit device01 -vvv --diff \
  -e "{\"settings\": {\"server/token\": \"$new_token\", \"server/port\": \"8082\"}}" "$work/set.yml" \
  >"$work/verbose.out" 2>&1 || fail "the -vvv --diff run failed: $(tail -5 "$work/verbose.out")"
[ "$("$tool" --file "$work/device01/options.ini" get server/token)" = "$new_token" ] || fail "the token was not set"
grep -q -- '^+port=8082' "$work/verbose.out" || fail "the -vvv --diff run shows no diff"
grep -q -- '^-token=\*\*\*\*\*\*\*\* (old)' "$work/verbose.out" && grep -q -- '^+token=\*\*\*\*\*\*\*\* (new)' "$work/verbose.out" \
  || fail "the diff does not show the token's change masked"
grep -q -- '"server/token"' "$work/verbose.out" || fail "the result does not name server/token among the changed settings"
for secret in "$old_token" "$new_token"; do
  ! grep -qF -- "$secret" "$work/verbose.out" || fail "the -vvv --diff output shows a token: $(grep -F -- "$secret" "$work/verbose.out" | head -3)"
done
echo "the token set with -vvv --diff: shown masked, neither the old nor the new value in its $(wc -l <"$work/verbose.out") lines"

# Backup: a copy of the old bytes beside the file.
cp "$work/device02/options.ini" "$work/device02.old"
report=$(play set.yml --limit device02 -e '{"settings": {"server/port": "8083"}, "backup": true}')
grep -q '^device02 1 0 1 setting changed' <<<"$report" || fail "the backup run: $report"
copy=$(field device02 backup_file)
[ -n "$copy" ] && cmp -s "$copy" "$work/device02.old" || fail "the backup ($copy) does not hold the old bytes"
echo "backup: $(basename "$copy") beside the file, its bytes the old file's"

# Mode: in check mode reported and not applied; for real applied once.
chmod 0644 "$work/device03/options.ini"
report=$(play set.yml --limit device03 --check -e '{"settings": {"server/port": "8081"}, "mode": "0600"}')
grep -q '^device03 1 0' <<<"$report" || fail "mode in check mode: $report"
[ "$(stat -c %a "$work/device03/options.ini")" = 644 ] || fail "check mode changed the mode"
report=$(play set.yml --limit device03 -e '{"settings": {"server/port": "8081"}, "mode": "0600"}')
grep -q '^device03 1 0 file attributes changed' <<<"$report" || fail "mode for real: $report"
[ "$(stat -c %a "$work/device03/options.ini")" = 600 ] || fail "the mode was not applied"
report=$(play set.yml --limit device03 -e '{"settings": {"server/port": "8081"}, "mode": "0600"}')
grep -q '^device03 0 0 no change' <<<"$report" || fail "mode already set: $report"
echo "mode 0600: reported in check mode and left alone, applied for real, then unchanged"

# A null value is refused, naming the setting.
sum=$(sha256sum <"$work/device04/options.ini")
report=$(play set.yml --limit device04 -e '{"settings": {"server/port": null}}')
grep -q '^device04 0 1 settings: server/port: no value' <<<"$report" || fail "a null value: $report"
[ "$(sha256sum <"$work/device04/options.ini")" = "$sum" ] || fail "a null value wrote the file"
echo "a null value refused: $(grep '^device04' <<<"$report" | cut -d' ' -f4-)"

# File arguments that cannot be given by descriptor are refused, naming them.
sum=$(sha256sum <"$work/device04/options.ini")
for option in '"attributes": "+i"' '"setype": "etc_t"'; do
  name=$(cut -d'"' -f2 <<<"$option")
  report=$(play set.yml --limit device04 -e "{\"settings\": {\"server/port\": \"8085\"}, $option}")
  grep -q "^device04 0 1 $name: velora_options gives only mode, owner and group, by descriptor" <<<"$report" \
    || fail "$name was not refused: $report"
done
[ "$(sha256sum <"$work/device04/options.ini")" = "$sum" ] || fail "a refused file argument wrote the file"
echo "attributes and setype refused: $(grep '^device04' <<<"$report" | cut -d' ' -f4- | cut -c1-90)..."

# A token that YAML reads as a number, set with -vvv --diff: its digits are
# in nothing Ansible shows, nor in the results as JSON (ansible-core has no
# json callback of its own; its tree callback writes each host's result as
# the JSON that one prints).
number=$((RANDOM * 100000 + RANDOM + 1000000000))
ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_CALLBACKS_ENABLED=ansible.builtin.tree ANSIBLE_CALLBACK_TREE_DIR=$work/tree \
  ANSIBLE_LOAD_CALLBACK_PLUGINS=1 ansible-playbook -i "$work/inventory" --limit device05 -vvv --diff \
  -e "{\"settings\": {\"server/token\": $number, \"server/port\": \"8086\"}}" "$work/set.yml" \
  >"$work/number.out" 2>&1 || fail "the numeric token's run failed: $(tail -5 "$work/number.out")"
[ "$("$tool" --file "$work/device05/options.ini" get server/token)" = "$number" ] || fail "the numeric token was not set"
[ -s "$work/tree/device05" ] || fail "the tree callback wrote no result"
/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))["invocation"]' "$work/tree/device05" \
  || fail "the JSON result is not one: $(cat "$work/tree/device05")"
for out in "$work/number.out" "$work/tree/device05"; do
  ! grep -qF -- "$number" "$out" || fail "$(basename "$out") shows the numeric token: $(grep -F -- "$number" "$out" | head -3)"
done
echo "a numeric token, with -vvv --diff and in the JSON result: not in either"

# A token changed alone, in check mode with --diff: changed, and shown.
ANSIBLE_STDOUT_CALLBACK=default ansible-playbook -i "$work/inventory" --limit device05 --check --diff \
  -e '{"settings": {"server/token": "another-token-value"}}' "$work/set.yml" >"$work/token.out" 2>&1 \
  || fail "the token-only check failed: $(tail -5 "$work/token.out")"
grep -q '^changed: \[device05\]' "$work/token.out" || fail "a token changed alone is not a change: $(cat "$work/token.out")"
grep -q -- '^-token=\*\*\*\*\*\*\*\* (old)' "$work/token.out" && grep -q -- '^+token=\*\*\*\*\*\*\*\* (new)' "$work/token.out" \
  || fail "a token changed alone shows no diff: $(cat "$work/token.out")"
! grep -qF -- another-token-value "$work/token.out" || fail "the token-only diff shows the token"
echo "a token changed alone, --check --diff: changed, shown as -token=******** (old) / +token=******** (new)"

# The token on every error path the module has, with each way Ansible shows
# a result: the default callback, -vvv, the JSON of each host's result (the
# tree callback; oneline on screen) and the log file. One host per case,
# the token from a vars file; each case must fail as named (the path was
# taken), show the token's value as the mask in its invocation, and the
# token's text must be in no output, log or result.
leak_token="tok en#=$RANDOM-$RANDOM-leak"
printf 'token: "%s"\n' "$leak_token" >"$work/leak-vars.yml"
cp resources/options.ini "$work/leak.ini"
printf '#!/bin/sh\ncat >/dev/null\necho "velora-options: killed" >&2\nexit 139\n' >"$work/crashing-tool" && chmod +x "$work/crashing-tool"
mkdir -p "$work/empty-path"
/usr/bin/python3 - "$work" "$tool" >"$work/leak-inventory.yml" <<'PY'
import json, sys
work, tool = sys.argv[1:3]
token = {'server/token': '{{ token }}'}
def case(settings=None, **args):
    args.setdefault('path', work + '/leak.ini')
    args.setdefault('executable', tool)
    args['settings'] = dict(token, **(settings or {})) if settings is None or isinstance(settings, dict) else settings
    return args
# name: (arguments, the start of the message)
cases = {
    'unsupported-option': (case(dest='/x'), 'Unsupported parameters for (velora.device.velora_options) module: dest'),
    'settings-a-list': (case(settings=['server/token={{ token }}']), "argument 'settings' is of type <class 'list'>"),
    'settings-text': (case(settings='server/token {{ token }}'), "argument 'settings' is of type <class 'str'>"),
    'any_key-not-bool': (case(any_key='maybe'), "argument 'any_key' is of type <class 'str'>"),
    'backup-not-bool': (case(backup='maybe'), "argument 'backup' is of type <class 'str'>"),
    'unsafe_writes-not-bool': (case(unsafe_writes='maybe'), "argument 'unsafe_writes' is of type <class 'str'>"),
    'name-with-equals': (case(settings={'server/a=b': '1'}), "settings: 'server/a=b': a name holds"),
    'value-null': (case(settings={'server/port': None}), 'settings: server/port: no value'),
    'value-fraction': (case(settings={'server/port': 1.5}), 'settings: server/port: a number with a fraction'),
    'value-line-break': (case(settings={'server/address': 'a\nb'}), 'settings: server/address: the value holds a line break'),
    'key-unknown': (case(settings={'server/bogus': '1'}), 'velora-options: not one of the'),
    'mode-symbolic': (case(mode='u+rw'), 'mode: give it in octal'),
    'mode-a-list': (case(mode=[416]), 'mode: give it in octal'),
    'owner-unknown': (case(owner='velora-no-such-user'), 'velora-options: --owner: no such user'),
    'attributes-given': (case(attributes='+i'), 'attributes: velora_options gives only mode, owner and group'),
    'tool-missing': (case(executable=work + '/no-such-tool'), '[Errno 2] No such file or directory'),
    'tool-not-on-path': (case(executable=None, environment={'PATH': work + '/empty-path'}),
                         'Failed to find required executable "velora-options"'),
    'tool-crashing': (case(executable=work + '/crashing-tool'), 'velora-options said what is not JSON'),
    'file-missing': (case(path=work + '/no-such-folder/options.ini'), 'velora-options: Open ERROR'),
}
hosts = {}
for name, (args, message) in cases.items():
    environment = args.pop('environment', {})
    hosts[name] = dict(case_args=dict((k, v) for k, v in args.items() if v is not None), case_env=environment,
                       case_message=message)
print(json.dumps({'leak': {'hosts': hosts, 'vars': {'ansible_connection': 'local',
                                                    'ansible_python_interpreter': '/usr/bin/python3'}}}))
PY
cat >"$work/leak.yml" <<'YAML'
- hosts: leak
  gather_facts: false
  tasks:
    - name: Fail as the case says
      environment: "{{ case_env }}"
      velora.device.velora_options:
        settings: "{{ case_args.settings }}"
        path: "{{ case_args.path }}"
        executable: "{{ case_args.executable | default(omit) }}"
        dest: "{{ case_args.dest | default(omit) }}"
        any_key: "{{ case_args.any_key | default(omit) }}"
        backup: "{{ case_args.backup | default(omit) }}"
        unsafe_writes: "{{ case_args.unsafe_writes | default(omit) }}"
        mode: "{{ case_args.mode | default(omit) }}"
        owner: "{{ case_args.owner | default(omit) }}"
        attributes: "{{ case_args.attributes | default(omit) }}"
YAML
sum=$(sha256sum <"$work/leak.ini")
for shown in default -vvv json; do
  flags=() callback=default
  case $shown in -vvv) flags=(-vvv) ;; json) callback=oneline ;; esac
  rm -rf "$work/leak-tree"
  ANSIBLE_STDOUT_CALLBACK=$callback ANSIBLE_CALLBACKS_ENABLED=ansible.builtin.tree ANSIBLE_CALLBACK_TREE_DIR=$work/leak-tree \
    ANSIBLE_LOAD_CALLBACK_PLUGINS=1 ANSIBLE_LOG_PATH=$work/leak-$shown.log \
    ansible-playbook -i "$work/leak-inventory.yml" -f 10 --diff "${flags[@]}" -e "@$work/leak-vars.yml" "$work/leak.yml" \
    >"$work/leak-$shown.out" 2>&1 || true
  # The callbacks show a result's invocation from -vvv on.
  /usr/bin/python3 - "$work/leak-inventory.yml" "$work/leak-tree" "$shown" "$work/leak-$shown.out" <<'PY' || fail "the token's error paths ($shown): not as expected"
import json, os, sys
hosts = json.load(open(sys.argv[1]))['leak']['hosts']
verbose = sys.argv[3] == '-vvv'
shown = open(sys.argv[4]).read()
bad = []
for name, case in sorted(hosts.items()):
    if ('fatal: [%s]: FAILED!' % name if sys.argv[3] != 'json' else '%s | FAILED!' % name) not in shown:
        bad.append('%s: not shown as failed' % name)
    path = os.path.join(sys.argv[2], name)
    if not os.path.exists(path):
        bad.append('%s: no result' % name)
        continue
    result = json.load(open(path))
    args = result.get('invocation', {}).get('module_args', {})
    settings = args.get('settings')
    masked = settings == '********' if not isinstance(case['case_args']['settings'], dict) \
        else isinstance(settings, dict) and settings.get('server/token') == '********'
    if not result.get('msg', '').startswith(case['case_message']):
        bad.append('%s: %s' % (name, result.get('msg')))
    elif not verbose:
        continue
    elif not masked:
        bad.append('%s: the invocation does not show the token masked: %r' % (name, args))
    elif 'dest' in case['case_args'] and args.get('dest') != '********':
        bad.append('%s: the unsupported option is not masked: %r' % (name, args))
if bad:
    sys.exit('\n'.join(bad))
PY
  for out in "$work/leak-$shown.out" "$work/leak-$shown.log" "$work"/leak-tree/*; do
    ! grep -qF -- "$leak_token" "$out" || fail "$(basename "$out") ($shown) shows the token: $(grep -F -- "$leak_token" "$out" | head -3)"
  done
done
[ "$(sha256sum <"$work/leak.ini")" = "$sum" ] || fail "a failing case wrote the file"
echo "the token on $(/usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["leak"]["hosts"]))' "$work/leak-inventory.yml") error paths (each failed as named, its invocation masked) x the default callback, -vvv, the JSON results and the log file: in none"

# A token as short as "1" beside a port of 8081: the diff hides the token's
# own value and shows the port whole.
"$tool" --file "$work/device09/options.ini" set server/token=1 server/port=8080 >/dev/null
ANSIBLE_STDOUT_CALLBACK=default ansible-playbook -i "$work/inventory" --limit device09 --diff \
  -e '{"settings": {"server/token": 1, "server/port": 8081}}' "$work/set.yml" >"$work/short.out" 2>&1 \
  || fail "the short token's run failed: $(tail -5 "$work/short.out")"
grep -q -- $'^-port=8080\r\\?$' "$work/short.out" && grep -q -- $'^+port=8081\r\\?$' "$work/short.out" \
  || fail "the diff does not show the port whole beside a token 1: $(grep -- 'port=' "$work/short.out")"
grep -q -- $'^ token=\\*\\*\\*\\*\\*\\*\\*\\*\r\\?$' "$work/short.out" || fail "the unchanged token 1 is not shown masked: $(grep -- 'token=' "$work/short.out")"
echo "a token 1 with the port set to 8081: the diff shows $(grep -- '^+port=' "$work/short.out" | tr -d '\r') and the token as $(grep -- '^ token=' "$work/short.out" | cut -c2- | tr -d '\r')"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped as not root: the member's swaps, the planted link and the root-owned link (need other users)"
else
  command -v setpriv >/dev/null || fail "setpriv is missing (util-linux)"
  member=64002 group=64000
  chmod 0711 "$work"
  race=$work/race
  mkdir -p "$race/private" "$race/shared" "$race/package/etc" "$race/package/lib"
  chmod 0755 "$race" "$race/package" "$race/package/etc" "$race/package/lib"
  chmod 0700 "$race/private"
  printf '[server]\ntoken=only root reads this\n' >"$race/private/victim"
  chmod 0600 "$race/private/victim"
  chown 0:$group "$race/shared" && chmod 2775 "$race/shared"
  cp resources/options.ini "$race/shared/options.ini"
  chown 0:$group "$race/shared/options.ini" && chmod 0664 "$race/shared/options.ini"
  # Its bytes, mode, owner, group, names and change time: a chmod or chown
  # undone at once still shows in the last.
  victim() { echo "$(sha256sum <"$race/private/victim") $(stat -c '%a %u %g %h %z' "$race/private/victim")"; }
  victim_before=$(victim)
  {
    echo "[race]"
    echo "shared ansible_connection=local ansible_python_interpreter=/usr/bin/python3 options_path=$race/shared/options.ini velora_options_tool=$tool"
    echo "linked ansible_connection=local ansible_python_interpreter=/usr/bin/python3 options_path=$race/package/lib/options.ini velora_options_tool=$tool"
  } >"$work/race-inventory"
  sed 's/^- hosts: devices/- hosts: race/' "$work/set.yml" >"$work/race.yml"
  race_play() { # $1: host; the rest: ansible-playbook's; prints "name changed failed message"
    local host=$1
    shift
    { ANSIBLE_STDOUT_CALLBACK=oneline ansible-playbook -i "$work/race-inventory" --limit "$host" "$@" "$work/race.yml" 2>&1 || true; } \
      | /usr/bin/python3 -c 'import json, re, sys
for line in sys.stdin:
    m = re.match(r"^(\S+) \| (\S+?)!? => (\{.*\})$", line.strip())
    if m:
        r = json.loads(m.group(3))
        print(m.group(1), 1 if r.get("changed") else 0, 1 if m.group(2) == "FAILED" else 0, r.get("msg", "-").replace("\n", " "))'
  }
  # The member, as fast as she can: whenever the file's name holds a new
  # file (a save's rename), she moves it aside and puts her link to the
  # root-only file in its place.
  setpriv --reuid=$member --regid=$group --clear-groups /usr/bin/python3 - "$race/shared" "$race/private/victim" <<'PY' &
import os, stat, sys
shared, victim = sys.argv[1:3]
path, aside, planted = shared + '/options.ini', shared + '/real', shared + '/planted'
last = os.lstat(path).st_ino
while True:
    try:
        st = os.lstat(path)
    except OSError:
        continue
    if not stat.S_ISREG(st.st_mode) or st.st_ino == last:
        continue
    try:
        os.rename(path, aside)
        os.symlink(victim, planted)
        os.rename(planted, path)
        last = st.st_ino
    except OSError:
        pass
PY
  swapper=$!
  trap 'kill $swapper 2>/dev/null || true; rm -rf "$work"' EXIT
  runs=50 swapped=0 done_runs=0 changed_target=0 not_done=""
  for run in $(seq 1 $runs); do
    # The file back at its name (the member's link replaced), as it was after the save.
    [ ! -e "$race/shared/real" ] || mv -Tf "$race/shared/real" "$race/shared/options.ini"
    mode=$([ $((run % 2)) -eq 1 ] && echo 0640 || echo 0660)
    report=$(race_play shared -e "{\"settings\": {\"server/port\": \"$((1000 + run))\"}, \"mode\": \"$mode\", \"owner\": \"root\", \"group\": \"$group\"}")
    if grep -q '^shared 1 0' <<<"$report"; then done_runs=$((done_runs + 1)); else not_done="$not_done run $run: $report;"; fi
    for _ in $(seq 1 500); do [ -L "$race/shared/options.ini" ] && break; sleep 0.01; done
    [ -L "$race/shared/options.ini" ] && swapped=$((swapped + 1))
    [ "$(victim)" = "$victim_before" ] || changed_target=$((changed_target + 1))
    # A link given to root (lchown) would be trusted by the next save.
    [ ! -L "$race/shared/options.ini" ] || [ "$(stat -c %u "$race/shared/options.ini")" = $member ] \
      || fail "run $run: the member's link became $(stat -c %U "$race/shared/options.ini")'s"
  done
  kill $swapper && wait $swapper 2>/dev/null || true
  [ "$changed_target" -eq 0 ] || fail "the root-only file changed in $changed_target of $runs runs: $(victim)"
  [ "$done_runs" -eq $runs ] || fail "only $done_runs of $runs runs set the file:$not_done"
  [ "$swapped" -ge $((runs * 9 / 10)) ] || fail "the member swapped her link in after only $swapped of $runs renames"
  echo "race: $runs runs with mode, owner and group, each set; the member swapped her link in after $swapped renames; the root-only file changed: never"

  # Her link left at the name, owner root, twice: refused both times, the
  # link still hers, the file untouched.
  for attempt in 1 2; do
    report=$(race_play shared -e "{\"settings\": {\"server/port\": \"2000\"}, \"owner\": \"root\"}")
    grep -q '^shared 0 1 velora-options: Open ERROR: A symbolic link on the way belongs to another user' <<<"$report" \
      || fail "owner: root with a planted link, run $attempt, was not refused: $report"
  done
  [ "$(stat -c %u "$race/shared/options.ini")" = $member ] || fail "the planted link changed owner"
  [ "$(victim)" = "$victim_before" ] || fail "the root-only file changed: $(victim)"
  echo "owner: root twice with a planted link: refused both times ($(cut -d' ' -f4- <<<"$report" | cut -c1-70)...), the link still the member's"

  # A root-owned link to the file, as the package's path beside the editor
  # is: the mode lands on the file, the link stays, the next run is no change.
  cp resources/options.ini "$race/package/etc/options.ini" && chmod 0664 "$race/package/etc/options.ini"
  ln -s ../etc/options.ini "$race/package/lib/options.ini"
  report=$(race_play linked -e '{"settings": {"server/port": "8081"}, "mode": "0640"}')
  grep -q '^linked 1 0' <<<"$report" || fail "mode on the linked path: $report"
  [ "$(stat -c %a "$race/package/etc/options.ini")" = 640 ] && [ -L "$race/package/lib/options.ini" ] \
    || fail "the mode did not land on the file: $(stat -c '%a %F' "$race/package/etc/options.ini" "$race/package/lib/options.ini")"
  report=$(race_play linked -e '{"settings": {"server/port": "8081"}, "mode": "0640"}')
  grep -q '^linked 0 0 no change' <<<"$report" || fail "the linked path's second run: $report"
  echo "mode 0640 on a root-owned link's path: on the file, the link kept, then no change"

  # A user of no group of the file's holds every lock it can take on what it
  # can open (the folder and the file: flock, and fcntl read locks, which
  # hold off a write lock) while the module saves: a save waits up to 10 s
  # for a lock and then fails, so one that succeeds was not held up.
  outsider=64003
  exec {locked}< <(setpriv --reuid=$outsider --regid=65534 --clear-groups /usr/bin/python3 -c '
import fcntl, os, sys, time
held = []
for path in sys.argv[1:]:
    a = os.open(path, os.O_RDONLY)
    fcntl.flock(a, fcntl.LOCK_EX | fcntl.LOCK_NB)
    b = os.open(path, os.O_RDONLY)
    fcntl.lockf(b, fcntl.LOCK_SH | fcntl.LOCK_NB)
    held += [a, b]
print("holding", flush=True)
time.sleep(600)' "$work/device01" "$work/device01/options.ini" 2>&1)
  holder=$!
  read -r -t 30 -u "$locked" word || word=
  [ "$word" = holding ] || fail "the outsider could not lock device01's folder and file: $word"
  start=$(date +%s%N)
  report=$(play set.yml --limit device01 -e '{"settings": {"server/port": "3131"}}')
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  grep -q '^device01 1 0' <<<"$report" || fail "a save while an outsider held the folder's and file's locks: $report"
  [ "$("$tool" --file "$work/device01/options.ini" get server/port)" = 3131 ] || fail "the save under the outsider's locks did not land"
  kill "$holder" 2>/dev/null || true
  exec {locked}<&-
  echo "an outsider holds flock and fcntl read locks on device01's folder and file: the module's save succeeds (${took} ms, ansible-playbook's whole run)"

  # Root runs the module on a path in the member's own folder (0755, hers),
  # with a root-only file beside it: only what stays hers on the way is
  # followed. Each row: mode, owner and group with a backup, then check
  # mode with --diff; a refused row changes, copies and shows nothing of
  # the root-only file.
  homes=$work/homes
  mkdir -m 0755 "$homes"
  printf '[server]\r\ntoken=root-only-token\r\naddress=10.7.7.7\r\nport=7777\r\n' >"$race/private/options.ini"
  chmod 0600 "$race/private/options.ini"
  root_only() { echo "$(sha256sum <"$race/private/options.ini") $(stat -c '%i %a %u %g %h %z' "$race/private/options.ini") $(ls -A "$race/private" | tr '\n' ' ')"; }
  root_only_before=$(root_only)
  as_member() { setpriv --reuid=$member --regid=$group --clear-groups "$@"; }
  for row in absolute_link relative_link_out folder_swapped_for_a_link root_owned_file relative_link_within own_file; do
    home=$homes/$row
    mkdir -m 0755 "$home" && chown $member:$group "$home"
    path=$home/options.ini refused=1
    case $row in
      absolute_link) as_member ln -s "$race/private/options.ini" "$path" ;;
      relative_link_out) as_member ln -s ../../race/private/options.ini "$path" ;;
      folder_swapped_for_a_link) as_member ln -s "$race/private" "$home/site"; path=$home/site/options.ini ;;
      root_owned_file) cp resources/options.ini "$path" ;;
      relative_link_within)
        as_member mkdir "$home/device"
        as_member cp resources/options.ini "$home/device/copy.ini"
        as_member ln -s device/../device/copy.ini "$path"
        refused= ;;
      own_file) as_member cp resources/options.ini "$path"; refused= ;;
    esac
    echo "home ansible_connection=local ansible_python_interpreter=/usr/bin/python3 options_path=$path velora_options_tool=$tool" \
      | sed '1i [race]' >"$work/home-inventory"
    home_play() {
      { ANSIBLE_STDOUT_CALLBACK=default ansible-playbook -i "$work/home-inventory" "$@" "$work/race.yml" 2>&1 || true; }
    }
    real=$(home_play -e "{\"settings\": {\"server/port\": \"4242\"}, \"mode\": \"0600\", \"owner\": \"$member\", \"group\": \"$group\", \"backup\": true}")
    check=$(home_play --check --diff -e '{"settings": {"server/address": "10.1.2.3"}}')
    for out in "$real" "$check"; do
      ! grep -qE 'root-only|10\.7\.7\.7|7777' <<<"$out" || fail "$row: the root-only file's lines were shown: $out"
    done
    [ "$(root_only)" = "$root_only_before" ] || fail "$row: the root-only file changed: $(root_only)"
    if [ -n "$refused" ]; then
      grep -q 'owns is refused: ' <<<"$real" && grep -q 'owns is refused: ' <<<"$check" \
        || fail "$row: not refused: $real $check"
      grep -q 'failed=1' <<<"$real" || fail "$row: the real run did not fail: $real"
    else
      grep -q 'changed=1.*failed=0' <<<"$real" || fail "$row: the real run did not set the file: $real"
      [ "$(stat -L -c '%a %u %g' "$path")" = "600 $member $group" ] || fail "$row: the file is $(stat -L -c '%a %u %g' "$path")"
      [ "$("$tool" --file "$path" get server/port)" = 4242 ] || fail "$row: the value did not land"
      grep -q '^+address=10.1.2.3' <<<"$check" || fail "$row: check mode showed no diff: $check"
    fi
    echo "root, module on $row in a member's folder (mode, owner, group, backup; check with diff): $([ -n "$refused" ] && echo refused, nothing of the root-only file shown or changed || echo set)"
  done
fi


# Check mode predicts the real run's refusals, with the same message.
for case in empty folder header; do
  target=$work/device05/options.ini
  cp "$target" "$work/device05.keep"
  pairs='{"settings": {"server/port": "7"}}'
  case $case in
    empty) : >"$target" ;;
    folder) rm "$target" && mkdir "$target" ;;
    header) printf '[server]\nport=1\n[unclosed' >"$target"; pairs='{"settings": {"zlib/enable": "0"}}' ;;
  esac
  entries=$(ls -lA --time-style=full-iso "$work/device05")
  checked=$(play set.yml --limit device05 --check -e "$pairs")
  real=$(play set.yml --limit device05 -e "$pairs")
  grep -q '^device05 0 1 velora-options: [A-Za-z]* ERROR' <<<"$checked" || fail "check mode on $case: $checked"
  [ "$checked" = "$real" ] || fail "check mode on $case did not say what the real run says: $checked / $real"
  now=$(ls -lA --time-style=full-iso "$work/device05")
  [ "$now" = "$entries" ] || fail "check mode or the real run on $case wrote: $(diff <(echo "$entries") <(echo "$now"))"
  rm -rf "$target" && mv "$work/device05.keep" "$target"
  echo "check mode on $case: failed as the real run, nothing written: $(cut -d' ' -f4- <<<"$checked")"
done

# And where the save fails on the system, not on the file (read-only mounts,
# folders, full file systems; as root, in a mount namespace of its own).
./scripts/check-mode-table.sh "$tool"

# A failure after the replace: the folder's sync fails (EIO injected).
if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
  cat >"$work/eio-tool" <<SH
#!/bin/sh
exec strace -f -qq -o /dev/null -P "$work/device06" -e trace=fsync -e inject=fsync:error=EIO "$tool" "\$@"
SH
  chmod +x "$work/eio-tool"
  cp "$work/device06/options.ini" "$work/device06.old"
  report=$(play set.yml --limit device06 -e "{\"settings\": {\"server/port\": \"8090\"}, \"backup\": true, \"velora_options_tool\": \"$work/eio-tool\"}")
  grep -q '^device06 1 1 velora-options: Save ERROR: The new text is in place but may not survive a power cut' <<<"$report" \
    || fail "the failed folder sync: $report"
  copy=$(field device06 backup_file)
  [ -n "$copy" ] && cmp -s "$copy" "$work/device06.old" || fail "the failed folder sync returned no backup: $report"
  [ "$(field device06 changed_settings)" = "['server/port']" ] || fail "changed_settings: $(field device06 changed_settings)"
  echo "the folder's sync failing after the rename: failed, changed, backup_file $(basename "$copy"): $(cut -d' ' -f4- <<<"$report")"
else
  echo "the folder's sync failing after the rename: skipped, strace cannot trace here"
fi

# An owner that cannot be given: the attributes go to the new file before
# the rename, so the set fails before anything is replaced, with no backup.
sum=$(sha256sum <"$work/device08/options.ini")
report=$(play set.yml --limit device08 -e '{"settings": {"server/port": "8091"}, "backup": true, "owner": "velora-no-such-user"}')
grep -q '^device08 0 1 velora-options: --owner: no such user: velora-no-such-user' <<<"$report" \
  || fail "an owner that cannot be given: $report"
[ -z "$(field device08 backup_file)" ] || fail "an owner that cannot be given left a backup: $report"
[ "$(sha256sum <"$work/device08/options.ini")" = "$sum" ] || fail "an owner that cannot be given wrote the file"
echo "an owner that cannot be given: failed, unchanged, no backup_file: $(cut -d' ' -f4- <<<"$report")"

# A bind-mounted file, in a mount namespace of its own (as root only).
if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
  bound=$work/device07/options.ini
  cp "$bound" "$work/bound.ini"
  cat >"$work/bind-run" <<SH
#!/bin/sh
mount --bind "$work/bound.ini" "$bound" && exec "\$@"
SH
  chmod +x "$work/bind-run"
  for unsafe in false check true; do
    sum=$(sha256sum <"$work/bound.ini")
    flags=(-e "unsafe=$unsafe")
    [ $unsafe != check ] || flags=(--check -e unsafe=false)
    out=$(unshare -m --propagation private "$work/bind-run" ansible-playbook -i "$work/inventory" --limit device07 \
      -e "{\"settings\": {\"server/port\": \"8099\"}}" "${flags[@]}" "$work/set.yml" 2>&1 || true)
    line=$(grep '^device07 |' <<<"$out" | head -1)
    if [ $unsafe != true ]; then
      grep -q 'FAILED.*Save ERROR: Device or resource busy' <<<"$line" || fail "a bind mount without unsafe_writes ($unsafe): $line"
      [ "$(sha256sum <"$work/bound.ini")" = "$sum" ] || fail "a bind mount without unsafe_writes was written"
      echo "a bind-mounted file without unsafe_writes$([ $unsafe = check ] && echo ", in check mode"): failed, the file as it was: $(grep -o 'Save ERROR[^"]*' <<<"$line")"
    else
      grep -q 'CHANGED' <<<"$line" || fail "a bind mount with unsafe_writes: $line"
      [ "$("$tool" --file "$work/bound.ini" get server/port)" = 8099 ] || fail "unsafe_writes did not write the bound file"
      echo "a bind-mounted file with unsafe_writes: changed, written in place ($(stat -c %s "$work/bound.ini") bytes)"
    fi
  done
else
  echo "a bind-mounted file: skipped, a mount namespace needs root"
fi

# The read module: the keys that the tool lists (the callback's JSON sorts
# them), an absent one null, the token masked.
cat >"$work/info.yml" <<'YAML'
- hosts: devices
  gather_facts: false
  tasks:
    - name: Read the settings
      velora.device.velora_options_info:
        path: "{{ options_path }}"
        executable: "{{ velora_options_tool }}"
        show_secrets: "{{ show_secrets | default(omit) }}"
YAML
for i in $(seq -w 1 $devices); do sed -i '/^enable=/d' "$work/device$i/options.ini"; done
"$tool" --file "$work/device01/options.ini" list | cut -d= -f1 >"$work/known-keys"
[ "$(wc -l <"$work/known-keys")" -gt 1 ] || fail "velora-options list names no keys"
before=$(stamps)
for mode in --check ""; do
  report=$(play info.yml $mode)
  check_hosts 0 "$report"
  grep -q '^nofile 0 1 .*Open ERROR' <<<"$report" || fail "info on the device without a file: $(grep '^nofile' <<<"$report")"
  /usr/bin/python3 - "$work/results" "$devices" "$work/known-keys" <<'PY' || fail "velora_options_info ${mode:-for real}: not the values expected"
import json, sys
known = open(sys.argv[3]).read().split()
for i in range(1, int(sys.argv[2]) + 1):
    s = json.load(open('%s/device%02d.json' % (sys.argv[1], i)))['settings']
    assert sorted(s) == sorted(known) and len(s) == len(known), (list(s), known)
    assert s['zlib/enable'] is None, ('absent, not null', i, s['zlib/enable'])
    assert s['network/nic1_ip_address'] == '', ('empty, not ""', i)
    assert s['server/token'] == '********', ('token not masked', i)
    assert s['server/address'] == '10.20.0.1', i
PY
done
[ "$(stamps)" = "$before" ] || fail "velora_options_info wrote a file"
report=$(play info.yml --limit device01 -e show_secrets=true)
[ "$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["settings"]["server/token"])' "$work/results/device01.json")" = "$new_token" ] \
  || fail "show_secrets did not show the token"
echo "velora_options_info on $devices devices (check mode and for real): the $(wc -l <"$work/known-keys") keys velora-options lists, the absent zlib/enable null, the token masked (shown with show_secrets), nothing written"

# A golden device's settings copied to another device: as read (the token
# masked), the copy is refused and the target's token stays; without the
# token, as the info module's documentation shows, it is copied.
cat >"$work/copy.yml" <<'YAML'
- hosts: device01
  gather_facts: false
  tasks:
    - name: Read the golden device
      velora.device.velora_options_info:
        path: "{{ options_path }}"
        executable: "{{ velora_options_tool }}"
      register: golden
- hosts: device10
  gather_facts: false
  tasks:
    - name: Copy its settings
      velora.device.velora_options:
        path: "{{ options_path }}"
        executable: "{{ velora_options_tool }}"
        settings: "{{ hostvars['device01'].golden.settings | dict2items | rejectattr('value', 'none')
                      | rejectattr('key', 'in', leave_out | default([])) | items2dict }}"
YAML
target_token=$("$tool" --file "$work/device10/options.ini" get server/token)
sum=$(sha256sum <"$work/device10/options.ini")
report=$(play copy.yml)
grep -q '^device10 0 1 velora-options: Write ERROR: The value is the mask a secret is shown as, not the secret itself' <<<"$report" \
  || fail "the golden copy with the masked token was not refused: $report"
[ "$(sha256sum <"$work/device10/options.ini")" = "$sum" ] || fail "the refused golden copy wrote the file"
report=$(play copy.yml -e '{"leave_out": ["server/token"]}')
grep -q '^device10 1 0' <<<"$report" || fail "the golden copy without the token: $report"
[ "$("$tool" --file "$work/device10/options.ini" get server/token)" = "$target_token" ] || fail "the golden copy changed the target's token"
[ "$("$tool" --file "$work/device10/options.ini" get server/port)" = "$("$tool" --file "$work/device01/options.ini" get server/port)" ] \
  || fail "the golden copy without the token did not copy the port"
echo "a golden device's settings as read, copied to another: refused (Write ERROR: The value is the mask...), the file as it was; without server/token: copied, the target's token kept"

# ansible-test sanity, without the network: the collection in a git work
# tree at ansible_collections/velora/device, every sanity test in one
# virtual environment on Debian's packages, and pip and HTTP pointed at a
# closed local port so that an attempt to fetch anything fails at once.
command -v ansible-test >/dev/null || fail "ansible-test is missing (scripts/deps.sh ansible installs ansible-core)"
for module in pylint pycodestyle yamllint voluptuous; do
  /usr/bin/python3 -c "import $module" 2>/dev/null || fail "python3 module $module is missing (scripts/deps.sh ansible installs it)"
done
sanity=$work/sanity/ansible_collections/velora/device
mkdir -p "$(dirname "$sanity")"
cp -r ansible "$sanity"
git -C "$sanity" init -q && git -C "$sanity" add -A
/usr/bin/python3 -m venv --without-pip --system-site-packages "$work/venv"
/usr/bin/python3 -c 'import yaml, json; print(json.dumps(dict(yaml=True, cloader=bool(yaml.__with_libyaml__))))' >"$work/venv/meta.yaml.json"
cat >"$work/sanity.py" <<'PY'
# ansible-test makes a virtual environment per sanity test and installs its
# requirements from the network; here every test gets the one made above.
import importlib, os, sys
from ansible_test._internal.host_configs import VirtualPythonConfig

def one_venv(args, python, name, coverage=False, minimize=False):
    return VirtualPythonConfig(version=python.version, path=os.path.join(os.environ['SANITY_VENV'], 'bin', 'python'))

for name in ('ansible_test._internal.commands.sanity', 'ansible_test._internal.commands.sanity.import'):
    importlib.import_module(name).create_sanity_virtualenv = one_venv
from ansible_test._internal import main
sys.argv = ['ansible-test'] + sys.argv[1:]
main()
PY
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
closed=http://127.0.0.1:9
if ! (cd "$sanity" && SANITY_VENV=$work/venv HOME=$work/home PIP_NO_INDEX=1 PIP_INDEX_URL=$closed/ \
      http_proxy=$closed https_proxy=$closed HTTP_PROXY=$closed HTTPS_PROXY=$closed no_proxy= NO_PROXY= \
      timeout 600 /usr/bin/python3 "$work/sanity.py" sanity --python "$python_version" --color no \
        --test compile --test import --test pep8 --test pylint --test validate-modules --test yamllint \
        --test runtime-metadata --test ignores) >"$work/sanity.out" 2>&1; then
  cat "$work/sanity.out" >&2
  fail "ansible-test sanity failed"
fi
grep -q '^Running sanity test "validate-modules"' "$work/sanity.out" || fail "validate-modules did not run: $(cat "$work/sanity.out")"
echo "ansible-test sanity, no error in: $(grep -o '^Running sanity test "[^"]*"' "$work/sanity.out" | cut -d'"' -f2 | tr '\n' ' ')"
# The changelog sanity test is not run: it needs antsibull-changelog, which
# Debian 12 does not package and the Python registry is out of reach here.
# changelogs/changelog.yaml and CHANGELOG.rst are kept in its format by hand.
echo "ansible-test sanity changelog: skipped, antsibull-changelog is not in Debian 12 and no other registry is reachable"

# ansible-lint, the production profile, on the same copy; offline, and any
# attempt to reach the network fails at once.
command -v ansible-lint >/dev/null || fail "ansible-lint is missing (scripts/deps.sh ansible installs it)"
if ! (cd "$sanity" && HOME=$work/home http_proxy=$closed https_proxy=$closed HTTP_PROXY=$closed HTTPS_PROXY=$closed \
      no_proxy= NO_PROXY= timeout 600 ansible-lint --offline --nocolor --profile production) >"$work/lint.out" 2>&1; then
  cat "$work/lint.out" >&2
  fail "ansible-lint --profile production failed"
fi
echo "ansible-lint $(ansible-lint --nocolor --version 2>/dev/null | head -1 | awk '{print $2}') --profile production: $(grep -m1 '^Passed' "$work/lint.out" || tail -1 "$work/lint.out")"
