#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Velora developers
# License: the Velora device licence, see COPYRIGHT in the collection's root.
# This module is not under the GNU General Public License.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: velora_options
short_description: Set keys of a Velora device's options.ini
version_added: "1.0.0"
description:
  - Sets keys of C(options.ini), the settings file of a Velora device, with
    the device's own C(velora-options) tool (package C(velora-properties)), so
    that the file is edited exactly as the device's editor edits it; the key's
    line in place, every other byte kept, an atomic and durable replace, and
    no rewrite when the keys already hold their values.
  - All settings of a task are one change; every setting is checked first,
    then the file is read once and replaced once, or not at all when any
    setting cannot be set.
  - Fails with the tool's message (C(Open ERROR), C(Write ERROR) or
    C(Save ERROR), with the reason and the file; or the setting that cannot
    be written) when the keys cannot be set.
  - The value of C(server/token), the server's credential, is never shown
    in results, diffs or logs, also when the task's arguments are refused;
    the invocation shows it as C(********), and the value of an option the
    module does not take too. It is hidden by its key, where it stands, so
    that no other value is masked for holding the same text. The settings
    reach the tool on its standard input, never on its command line.
options:
  settings:
    description:
      - The keys to set, as a mapping of C(section/key) to value. A name has
        one C(/), between its section and its key.
      - Values are strings, integers or booleans (written C(1) and C(0)).
        Strings are written as their UTF-8 bytes. A null, a list, a mapping or
        a number with a fraction is refused (quote it to write it as typed),
        and so is a value with a line break or a zero byte.
      - Only the 22 keys that the editor knows may be set, unless I(any_key)
        is true. They are C(server/uuid), C(server/token), C(server/address),
        C(server/port), C(network/managed_nic0), C(network/managed_nic1),
        C(network/nic0_network_type), C(network/nic0_ip_address),
        C(network/nic0_netmask), C(network/nic0_gateway), C(network/nic0_dns),
        C(network/nic1_network_type), C(network/nic1_ip_address),
        C(network/nic1_netmask), C(network/nic1_gateway), C(network/nic1_dns),
        C(start_up/program0), C(start_up/program1), C(start_up/program2),
        C(db_limite/num), C(zlib/enable), C(log_level/level).
    type: dict
    required: true
  any_key:
    description:
      - Allow keys beyond the known ones.
    type: bool
    default: false
  backup:
    description:
      - When the file changes, keep a copy of its old bytes beside it, named
        after the file with the process id and a timestamp, as the copies of
        M(community.general.ini_file) are; its name is returned in
        I(backup_file), also when a step after the replace failed. The copy
        is made from the old file in the kernel, never held in memory.
    type: bool
    default: false
extends_documentation_fragment:
  - velora.device.options_file
  - ansible.builtin.files
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
    details: the whole file before and after (a changed token shown as C(******** (old)) and C(******** (new))), and the file attributes that change
  platform:
    platforms: posix
notes:
  - The user the task runs as must be allowed to write the file (root, or a
    member of the group C(velora-config) for the packaged file).
  - The file is replaced with its owner, group and mode kept. I(mode),
    I(owner) and I(group) are passed to C(velora-options), which gives them
    to the new file before it replaces the old one, or, when only they
    differ, to the file itself through the descriptor it opened; never by
    name, so a link put at the path meanwhile gets nothing. Links on the
    way to the file are followed only where the device's store trusts them,
    so the attributes land on the file, never on a link. I(mode) is octal
    (as C("0640")); symbolic modes are refused.
  - I(attributes), I(seuser), I(serole), I(setype) and I(selevel) cannot be
    given by descriptor and are refused.
  - The file is replaced atomically (a new file renamed over it). Where that
    cannot work because the file's name is a mount point of its own (a file
    bind-mounted into a container, such as a Docker volume of one file or a
    Kubernetes ConfigMap or hostPath), the task fails with the rename's error
    unless I(unsafe_writes) is true; then the new bytes are written into the
    file itself (C(velora-options --in-place)), under the same lock and after
    the same check that no other program changed it, and the attributes are
    given to it by descriptor. B(That write is not crash-safe) - a power cut
    or a full disk during it can leave a mix of the old and the new bytes,
    and a program reading meanwhile can see one.
  - Check mode runs every step of the set up to the replace, so that it fails
    where the real run would (a missing, empty or unreadable file, one that is
    not a regular file, a value that cannot be written, a file or a folder
    this user may not write, a read-only mount, too few free blocks for the
    new file and its backup), with the same message, and writes nothing.
  - When the file was replaced and a later step failed (the sync of its
    folder), the result is failed with C(changed=true) and I(backup_file),
    and I(msg) names the step that failed. The attributes are given before
    the replace, so one that cannot be given fails the task with the file
    as it was.
seealso:
  - module: velora.device.velora_options_info
  - module: community.general.ini_file
author:
  - Velora developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Point the devices at the new server
  velora.device.velora_options:
    settings:
      server/address: 10.20.0.1
      server/port: 8081
      server/token: "{{ vault_server_token }}"

- name: Static address for the first interface, with a copy of the old file
  velora.device.velora_options:
    backup: true
    settings:
      network/managed_nic0: true
      network/nic0_network_type: static
      network/nic0_ip_address: "{{ device_address }}"
      network/nic0_netmask: 255.255.255.0

- name: More logging on a test bench, in a file of its own that only its owner reads
  velora.device.velora_options:
    path: /srv/bench/options.ini
    mode: "0600"
    settings:
      log_level/level: 4
'''

RETURN = r'''
msg:
  description: What changed, as C(3 settings changed) or C(no change) (or the failure).
  returned: always
  type: str
  sample: 3 settings changed
path:
  description: The file that was set (or would be, in check mode).
  returned: always
  type: str
  sample: /etc/velora-properties/options.ini
changed_settings:
  description:
    - The names of the settings whose keys did not hold their values before
      (in check mode, those that would change).
    - After a failure that left the file as it was, the settings that do not
      hold their values.
  returned: when velora-options ran
  type: list
  elements: str
  sample: [server/address, server/port]
backup_file:
  description: The copy of the file's old bytes.
  returned: when I(backup) is true and the file changed (failed or not)
  type: str
  sample: /etc/velora-properties/options.ini.2519.2026-12-24@09:12:44~
rc:
  description: The exit code of C(velora-options) (1 a failure, 2 arguments it does not take).
  returned: on failure
  type: int
  sample: 1
uid:
  description: The file's owner's id.
  returned: when the file was read
  type: int
  sample: 0
gid:
  description: The file's group's id.
  returned: when the file was read
  type: int
  sample: 998
owner:
  description: The file's owner.
  returned: when the file was read
  type: str
  sample: root
group:
  description: The file's group.
  returned: when the file was read
  type: str
  sample: velora-config
mode:
  description: The file's permissions, in octal.
  returned: when the file was read
  type: str
  sample: "0664"
state:
  description: C(file), the file the path leads to (its links followed where they are trusted).
  returned: when the file was read
  type: str
  sample: file
size:
  description: The file's size in bytes.
  returned: when the file was read
  type: int
  sample: 812
'''

import grp
import json
import pwd

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_native, to_text
from ansible.module_utils.six import binary_type, integer_types, string_types

# The one secret among the known keys: the server's credential. Its value
# is hidden by this key, byte for byte as the file's grammar matches names,
# never by its text: Ansible's no_log_values would hide every copy of the
# text in the result, so that a token "1" shows a port 8081 as 808********.
SECRET_KEY = 'server/token'
# What a hidden value is shown as, the mask velora-options shows the token as.
MASK = '********'


class _Module(AnsibleModule):
    """AnsibleModule whose results and log carry its own invocation, with the
    token's value and the value of every option it does not take replaced
    by the mask, on every path: also when the arguments are refused inside
    AnsibleModule.__init__, which fails with them as they came.

    The one hook into ansible-core (tested with 2.14.18): _return_formatted
    keeps an 'invocation' that the result already holds, and __init__ ends
    a refusal of the arguments through self.fail_json, so the overrides
    below are reached on every path."""

    file_status = None

    def masked_invocation(self):
        known = set()
        for name, spec in self.argument_spec.items():
            known.add(name)
            known.update(spec.get('aliases') or ())
        args = {}
        for name, value in (getattr(self, 'params', None) or {}).items():
            if name not in known:
                value = MASK
            elif name == 'settings':
                if isinstance(value, dict):
                    value = dict((key, MASK if key == SECRET_KEY else item) for key, item in value.items())
                elif value is not None:
                    # Not yet a mapping (refused, or given as text): it may hold the token anywhere.
                    value = MASK
            args[name] = value
        return dict(module_args=args)

    def exit_json(self, **kwargs):
        kwargs['invocation'] = self.masked_invocation()
        AnsibleModule.exit_json(self, **kwargs)

    def fail_json(self, msg, **kwargs):
        kwargs['invocation'] = self.masked_invocation()
        AnsibleModule.fail_json(self, msg, **kwargs)

    def _log_invocation(self):
        args = dict((name, to_native(value)) for name, value in self.masked_invocation()['module_args'].items())
        self.log('Invoked with %s' % ' '.join('%s=%s' % pair for pair in args.items()), log_args=args)

    def add_path_info(self, kwargs):
        """The file's owner, group, mode and size as velora-options left it,
        from the descriptor it saved through: the path is not looked up
        again, where a link put there meanwhile would answer instead."""
        status = self.file_status
        if not status:
            return kwargs
        kwargs.update(uid=status['uid'], gid=status['gid'], mode=status['mode'], size=status['size'], state='file')
        try:
            kwargs['owner'] = pwd.getpwuid(status['uid']).pw_name
        except KeyError:
            kwargs['owner'] = str(status['uid'])
        try:
            kwargs['group'] = grp.getgrgid(status['gid']).gr_name
        except KeyError:
            kwargs['group'] = str(status['gid'])
        return kwargs


def value_text(name, value):
    """The text a value is written as, or why it cannot be written."""
    if isinstance(value, bool):
        return '1' if value else '0', None
    if isinstance(value, integer_types):
        return str(value), None
    if isinstance(value, (string_types, binary_type)):
        return to_text(value, errors='surrogate_or_strict'), None
    if value is None:
        return None, 'settings: %s: no value (null); give a string, an integer or a boolean' % name
    if isinstance(value, float):
        return None, ('settings: %s: a number with a fraction is written as Python prints it; '
                      'quote it to write it as typed' % name)
    kind = 'a list' if isinstance(value, (list, tuple)) else 'a mapping' if isinstance(value, dict) else value.__class__.__name__
    return None, 'settings: %s: %s is not a value; give a string, an integer or a boolean' % (name, kind)


def standard_input(module, settings):
    """The pairs as velora-options --stdin reads them, one a line, as bytes.
    A line break in a name or value would make it another line, and an "="
    in a name would move the value's start: both are refused here, naming
    the setting; the tool checks the rest."""
    lines = []
    for name, value in settings.items():
        name = to_text(name)
        text, why = value_text(name, value)
        if why:
            module.fail_json(msg=why, changed=False)
        if any(c in name for c in '\r\n\0='):
            module.fail_json(msg='settings: %r: a name holds no line break, zero byte or "="' % name, changed=False)
        if any(c in text for c in '\r\n\0'):
            module.fail_json(msg='settings: %s: the value holds a line break or a zero byte' % name, changed=False)
        lines.append(to_bytes(name, errors='surrogate_or_strict') + b'=' +
                     to_bytes(text, errors='surrogate_or_strict') + b'\n')
    return b''.join(lines)


# File arguments that velora-options cannot give by descriptor: refused
# rather than applied by name, where a link put at the path would take them.
NOT_BY_DESCRIPTOR = ('attributes', 'seuser', 'serole', 'setype', 'selevel')


def file_attributes(module):
    """The velora-options options for mode, owner and group, which it gives
    to the file by descriptor; a file argument it cannot give fails the
    task."""
    for name in NOT_BY_DESCRIPTOR:
        if module.params.get(name) is not None:
            module.fail_json(msg='%s: velora_options gives only mode, owner and group, by descriptor on the file '
                                 'itself; %s cannot be given that way' % (name, ', '.join(NOT_BY_DESCRIPTOR)),
                             changed=False)
    options = []
    mode = module.params['mode']
    if mode is not None:
        if isinstance(mode, bool) or not isinstance(mode, integer_types + string_types):
            module.fail_json(msg='mode: give it in octal, as "0640"', changed=False)
        # An integer is the mode's value (YAML reads 0640 as 416), a string its octal digits.
        text = '%04o' % mode if isinstance(mode, integer_types) else to_text(mode)
        if not 3 <= len(text) <= 4 or any(c not in '01234567' for c in text):
            module.fail_json(msg='mode: give it in octal, as "0640" (symbolic modes such as u+rw are not taken): %s'
                             % text, changed=False)
        options += ['--mode', text]
    for name in ('owner', 'group'):
        if module.params[name] is not None:
            options += ['--' + name, module.params[name]]
    return options


def main():
    module = _Module(
        argument_spec=dict(
            settings=dict(type='dict', required=True),
            path=dict(type='path'),
            any_key=dict(type='bool', default=False, no_log=False),
            backup=dict(type='bool', default=False),
            executable=dict(type='path'),
        ),
        add_file_common_args=True,
        supports_check_mode=True,
    )
    settings = module.params['settings']
    if not settings:
        module.fail_json(msg='settings: nothing to set')
    data = standard_input(module, settings)
    attributes = file_attributes(module)

    tool = module.params['executable'] or module.get_bin_path('velora-options', required=True)
    command = [tool, '--json']
    if module.params['path']:
        command += ['--file', module.params['path']]
    for flag, wanted in (('--diff', module._diff), ('--check', module.check_mode),
                         ('--any-key', module.params['any_key']),
                         # In check mode no copy is made; the check asks its folder too.
                         ('--backup', module.params['backup']),
                         ('--in-place', module.params['unsafe_writes'])):
        if wanted:
            command.append(flag)
    command += attributes + ['--stdin', '--', 'set']

    rc, out, err = module.run_command(command, data=data, binary_data=True, encoding=None)
    try:
        answer = json.loads(to_text(out, errors='surrogate_or_strict'))
    except ValueError:
        module.fail_json(msg='velora-options said what is not JSON: %s %s' % (to_text(out), to_text(err)), rc=rc)

    path = answer.get('path')
    module.file_status = answer.get('file')
    changed = bool(answer.get('changed'))
    result = dict(changed=changed, path=path)
    if 'changed_settings' in answer:
        result['changed_settings'] = answer['changed_settings']
    if answer.get('backup_file'):
        result['backup_file'] = answer['backup_file']
    if module._diff and answer.get('diff'):
        result['diff'] = dict(before=answer['diff']['before'], after=answer['diff']['after'],
                              before_header=path, after_header=path)
    if rc != 0:
        message = answer.get('error') or to_text(err).strip() or 'velora-options ended with %d' % rc
        module.fail_json(msg=message, rc=rc, **result)

    count = len(answer.get('changed_settings', []))
    if not changed:
        result['msg'] = 'no change'
    elif count:
        result['msg'] = '%d setting%s changed' % (count, '' if count == 1 else 's')
    else:
        result['msg'] = 'file attributes changed'
    given = answer.get('attributes')
    if module._diff and given and given.get('before') != given.get('after'):
        diffs = [result['diff']] if 'diff' in result else []
        result['diff'] = diffs + [dict(before=given['before'], after=given['after'],
                                       before_header=path, after_header=path)]
    module.exit_json(**result)


if __name__ == '__main__':
    main()
