#!/usr/bin/python
# Copyright 2026 Velora developers. All rights reserved.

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
    no rewrite when the key already holds its value.
  - The task is C(changed) only when the file's bytes changed.
  - Fails with the tool's message (C(Open ERROR), C(Write ERROR) or
    C(Save ERROR), with the reason and the file) when a key cannot be set.
options:
  settings:
    description:
      - The keys to set, as a mapping of C(section/key) to value, set in the
        order given. Values are written as text.
      - Only the 22 keys that the editor knows may be set, unless I(any_key)
        is true.
    type: dict
    required: true
  path:
    description:
      - The options file. By default the one the editor on the host uses
        (C(options.ini) beside it; C(/etc/velora-properties/options.ini) in
        the package).
    type: path
  any_key:
    description:
      - Allow keys beyond the 22 known ones.
    type: bool
    default: false
  executable:
    description:
      - The C(velora-options) program; by default the one on the host's PATH.
    type: path
notes:
  - Supports check mode (nothing is written; C(changed) says whether the file
    would change) and diff mode (the changed lines before and after).
  - The user the task runs as must be allowed to write the file (root, or a
    member of the group C(velora-config) for the packaged file).
author:
  - Velora developers
'''

EXAMPLES = r'''
- name: Point the devices at the new server
  velora.device.velora_options:
    settings:
      server/address: 10.20.0.1
      server/port: "8081"

- name: Static address for the first interface
  velora.device.velora_options:
    settings:
      network/nic0_network_type: static
      network/nic0_ip_address: "{{ device_address }}"
      network/nic0_netmask: 255.255.255.0

- name: More logging on a test bench, in a file of its own
  velora.device.velora_options:
    path: /srv/bench/options.ini
    settings:
      log_level/level: "4"
'''

RETURN = r'''
path:
  description: The file that was set (or would be, in check mode).
  returned: always
  type: str
  sample: /etc/velora-properties/options.ini
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text


def main():
    module = AnsibleModule(
        argument_spec=dict(
            settings=dict(type='dict', required=True),
            path=dict(type='path'),
            any_key=dict(type='bool', default=False),
            executable=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    settings = module.params['settings']
    if not settings:
        module.fail_json(msg='settings: nothing to set')
    pairs = []
    for name, value in settings.items():
        name = to_text(name)
        if '/' not in name.strip('/'):
            module.fail_json(msg='settings: not section/key: %s' % name)
        if isinstance(value, bool):
            value = '1' if value else '0'
        pairs.append('%s=%s' % (name, to_text(value)))

    tool = module.params['executable'] or module.get_bin_path('velora-options', required=True)
    command = [tool, '--json', '--diff']
    if module.params['path']:
        command += ['--file', module.params['path']]
    if module.check_mode:
        command.append('--check')
    if module.params['any_key']:
        command.append('--any-key')
    command += ['set'] + pairs

    rc, out, err = module.run_command(command)
    if rc != 0:
        message = to_text(err).strip() or to_text(out).strip() or 'velora-options ended with %d' % rc
        module.fail_json(msg=message, rc=rc)
    try:
        answer = json.loads(out)
    except ValueError:
        module.fail_json(msg='velora-options said what is not JSON: %s' % out, rc=rc)

    result = dict(changed=bool(answer.get('changed')), path=answer.get('path'))
    if module._diff:
        before, after = [], []
        for change in answer.get('diff', []):
            before += change.get('before', [])
            after += change.get('after', [])
        result['diff'] = dict(
            before=''.join(line + '\n' for line in before),
            after=''.join(line + '\n' for line in after),
            before_header=answer.get('path'),
            after_header=answer.get('path'),
        )
    module.exit_json(**result)


if __name__ == '__main__':
    main()
