#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 Velora developers
# License: the Velora device licence, see COPYRIGHT in the collection's root.
# This module is not under the GNU General Public License.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: velora_options_info
short_description: Read the keys of a Velora device's options.ini
version_added: "1.0.0"
description:
  - Reads the keys that the device's editor knows from C(options.ini), the
    settings file of a Velora device, with the device's own C(velora-options)
    tool (package C(velora-properties)), as C(velora-options --json list)
    reads them. Changes nothing.
  - A key that the file does not have is C(null); a key that it has with an
    empty value is an empty string.
  - The value of C(server/token), the server's credential, is returned as
    C(********) unless I(show_secrets) is true.
  - To copy one device's settings to others, leave C(server/token) out (and
    the keys that are C(null)), as the examples show; M(velora.device.velora_options)
    refuses C(********) as the token, so a copy with the masked token fails
    and writes nothing.
  - Fails with the tool's message (C(Open ERROR) with the reason and the file)
    when the file cannot be read.
options:
  show_secrets:
    description:
      - Return the value of C(server/token) as it is in the file instead of
        masked; it then shows in the task's result and wherever that is
        logged.
    type: bool
    default: false
extends_documentation_fragment:
  - velora.device.options_file
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: the module only reads
  diff_mode:
    support: none
  platform:
    platforms: posix
seealso:
  - module: velora.device.velora_options
author:
  - Velora developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Read the settings of every device
  velora.device.velora_options_info:
  register: options

- name: Devices that point elsewhere
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }} uses {{ options.settings['server/address'] }}"
  when: options.settings['server/address'] != '10.20.0.1'

- name: Copy the settings of a golden device to the others, each keeping its own token
  velora.device.velora_options:
    settings: "{{ hostvars['golden-device'].options.settings | dict2items
                  | rejectattr('key', 'eq', 'server/token') | rejectattr('value', 'none') | items2dict }}"
  when: inventory_hostname != 'golden-device'
'''

RETURN = r'''
path:
  description: The file that was read.
  returned: always
  type: str
  sample: /etc/velora-properties/options.ini
settings:
  description:
    - The 22 known keys, in the options table's order, each with its value
      without surrounding spaces, or C(null) when the file does not have it.
    - C(server/token) is C(********) unless I(show_secrets) is true (and
      empty or C(null) as in the file).
  returned: success
  type: dict
  sample: {"server/uuid": null, "server/token": "********", "server/address": "10.20.0.1", "server/port": "8081"}
rc:
  description: The exit code of C(velora-options).
  returned: on failure
  type: int
  sample: 1
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path'),
            show_secrets=dict(type='bool', default=False),
            executable=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    tool = module.params['executable'] or module.get_bin_path('velora-options', required=True)
    command = [tool, '--json']
    if module.params['path']:
        command += ['--file', module.params['path']]
    if module.params['show_secrets']:
        command.append('--show-secrets')
    command += ['--', 'list']

    rc, out, err = module.run_command(command, binary_data=True, encoding=None)
    try:
        answer = json.loads(to_text(out, errors='surrogate_or_strict'))
    except ValueError:
        module.fail_json(msg='velora-options said what is not JSON: %s %s' % (to_text(out), to_text(err)), rc=rc)
    result = dict(changed=False, path=answer.get('path'))
    if rc != 0:
        message = answer.get('error') or to_text(err).strip() or 'velora-options ended with %d' % rc
        module.fail_json(msg=message, rc=rc, **result)
    result['settings'] = answer.get('keys', {})
    module.exit_json(**result)


if __name__ == '__main__':
    main()
