#!/usr/bin/python3
"""Writes the lists of known keys that tracked files carry, from the key
table (options/OptionKeys.h, kOptionKeys, one row a line).

    key-list.py [--source TREE] --write        rewrites them in the tree
    key-list.py [--source TREE] --print PART   prints one, as --write writes it

PART is "manual" (the KEYS section of packaging/velora-options.1) or
"module" (the known keys of ansible/plugins/modules/velora_options.py).
tests/KeyListTest.cpp checks that the tree holds what this writes.
"""

import argparse
import os
import re
import sys
import textwrap

ROW = re.compile(r'^\s*\{"([a-z_0-9]+/[a-z_0-9]+)", OptionPage::(\w+)', re.M)
TABS = {"General": "General", "Ethernet1": "Ethernet_1", "Ethernet2": "Ethernet_2", "Others": "Others",
        "None": "no tab"}

# Each part: its file, and the text before and after the lines this writes.
PARTS = {
    "manual": ("packaging/velora-options.1", ".SH KEYS\n", ".SH NAMES AND BYTES\n"),
    "module": ("ansible/plugins/modules/velora_options.py",
               "        and so is a value with a line break or a zero byte.\n", "    type: dict\n"),
}


def fail(message):
    sys.exit("key-list: " + message)


def keys(tree):
    with open(os.path.join(tree, "options/OptionKeys.h"), encoding="utf-8") as f:
        rows = ROW.findall(f.read())
    if len(rows) < 2:
        fail("no key table found in options/OptionKeys.h")
    return rows


def manual(rows):
    lines = [f"The {len(rows)} known keys, in the order of the options table, each with the tab",
             "that shows it:", ".PP", ".nf"]
    lines += [f"{name:<29}{TABS[page]}".rstrip() for name, page in rows]
    lines.append(".fi")
    return "\n".join(lines) + "\n"


def module(rows):
    names = ", ".join(f"C({name})" for name, _ in rows)
    text = (f"Only the {len(rows)} keys that the editor knows may be set, unless I(any_key) is true. "
            f"They are {names}.")
    return textwrap.fill(text, width=78, initial_indent="      - ", subsequent_indent="        ",
                         break_on_hyphens=False, break_long_words=False) + "\n"


def made(part, rows):
    return {"manual": manual, "module": module}[part](rows)


def rewrite(tree, part, rows):
    path, before, after = PARTS[part]
    full = os.path.join(tree, path)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    start = text.find(before)
    end = text.find(after, start + len(before)) if start >= 0 else -1
    if start < 0 or end < 0:
        fail(f"{path}: the place of the key list was not found")
    start += len(before)
    new = text[:start] + made(part, rows) + text[end:]
    if new != text:
        with open(full, "w", encoding="utf-8", newline="\n") as f:
            f.write(new)
            f.flush()
            os.fsync(f.fileno())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--print", choices=sorted(PARTS), dest="part")
    args = parser.parse_args()
    rows = keys(args.source)
    if args.write:
        for part in PARTS:
            rewrite(args.source, part, rows)
    else:
        sys.stdout.write(made(args.part, rows))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
