# -*- coding: utf-8 -*-
# Copyright: 2026 Velora developers
# License: the Velora device licence, see COPYRIGHT in the collection's root.
# This file is not under the GNU General Public License.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options of every module of the collection: the file and the tool
    # that reads and writes it.
    DOCUMENTATION = r'''
requirements:
  - Python 3 on the device, where Ansible runs the module (Debian's C(python3)).
  - The device's C(velora-options) tool, of the package C(velora-properties).
options:
  path:
    description:
      - The options file. By default the one the editor on the host uses
        (C(options.ini) beside it; C(/etc/velora-properties/options.ini) in
        the package).
    type: path
  executable:
    description:
      - The C(velora-options) program; by default the one on the host's PATH.
    type: path
'''
