#!/usr/bin/python3
"""Writes the lists of known keys from the key table (options/OptionKeys.h,
kOptionKeys, one row a line).

    key-list.py [--source TREE] --write          rewrites the tracked ones in the tree
    key-list.py [--source TREE] --print PART     prints one, as --write or --page writes it
    key-list.py [--source TREE] --page IN OUT    writes a manual page from its template

The tracked PARTs, which --write rewrites in place:
- "readme": the README's key table with the key count. Its columns: the key;
  its tab (the caption of the tab's dialog template) and the field's label
  there, found by the row's control as cockpit/make-page-data.py finds it
  (a radio pair by the words in brackets of its two buttons); what it means
  and an example, from docs/key-notes.tsv, one line a key. A key without a
  note there, or a note for no known key, fails.
- "module": the known keys in the documentation of
  ansible/plugins/modules/velora_options.py. The collection is used from its
  source tree: it is installed from ansible/ as it is (ansible-galaxy
  collection install ./ansible, or the folder on ANSIBLE_COLLECTIONS_PATH),
  ansible-doc and ansible-test sanity read the module's source, and no build
  step makes the collection. So the list is written into the tracked source.

Not tracked: "manual", the KEYS section of velora-options(1). The build
writes the page from packaging/velora-options.1.in (--page), putting the
section in place of the line @KEYS@ and the count in place of @KEY_COUNT@.

tests/KeyListTest.cpp checks that the tree and the built page hold what
this writes.
"""

import argparse
import importlib.util
import json
import os
import re
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
NO_TAB = "no tab"
NOTES = "docs/key-notes.tsv"
NOTE_COLUMNS = ["key", "what it means", "example"]

# Each tracked part: its file, and the text before and after the lines this writes.
PARTS = {
    "readme": ("README.md", "(open the sheet again).\n\n", "\nA value the tab does not expect"),
    "module": ("ansible/plugins/modules/velora_options.py",
               "        and so is a value with a line break or a zero byte.\n", "    type: dict\n"),
}


def fail(message):
    sys.exit("key-list: " + message)


def page_data_maker():
    """cockpit/make-page-data.py, whose reading of the key table and of the
    templates this shares."""
    spec = importlib.util.spec_from_file_location("make_page_data", os.path.join(HERE, "..", "cockpit",
                                                                                 "make-page-data.py"))
    maker = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(maker)
    return maker


class Tree:
    """The key table and the tabs, as the program shows them."""

    def __init__(self, path):
        self.path = path
        self.maker = page_data_maker()
        with open(os.path.join(path, "options/OptionKeys.h"), encoding="utf-8") as f:
            self.rows = self.maker.option_keys(f.read())
        with open(os.path.join(path, "resources/dialogs.json"), encoding="utf-8") as f:
            self.tabs = [tab for tab in self.maker.tabs(json.load(f), self.rows)
                         if any("key" in control for control in tab["controls"])]
        # The page of each tab, in the templates' order, with its caption.
        self.pages = {self.maker.TEMPLATE_PAGES[tab["id"]]: tab for tab in self.tabs}

    def tab_name(self, row):
        return self.pages[row["page"]]["caption"] if row["page"] != "None" else NO_TAB

    def field_label(self, row):
        """What the row's tab calls its field."""
        controls = [c for c in self.pages[row["page"]]["controls"] if c.get("key") == row["name"]]
        if row["control"] == "NetworkType":
            words = [re.search(r"\(([^()]+)\)$", c["text"]) for c in controls]
            if len(words) != 2 or None in words:
                fail(f"{row['name']}: its two radio buttons do not end in a word in brackets")
            return " / ".join(word.group(1) for word in words)
        if len(controls) != 1:
            fail(f"{row['name']} is not one control of its tab")
        label = controls[0].get("label", controls[0].get("text", "")).rstrip(": ")
        if not label:
            fail(f"{row['name']}: its control on {self.tab_name(row)} has no label")
        return label


def notes(tree):
    """{key: (what it means, example)} from the notes file, one for each known key."""
    found = {}
    with open(os.path.join(tree.path, NOTES), encoding="utf-8") as f:
        lines = [(number, line.rstrip("\n")) for number, line in enumerate(f, 1)]
    lines = [(number, line) for number, line in lines if line and not line.startswith("#")]
    if not lines or lines[0][1].split("\t") != NOTE_COLUMNS:
        fail(f"{NOTES}: its first line is not the columns " + "<TAB>".join(NOTE_COLUMNS))
    for number, line in lines[1:]:
        cells = line.split("\t")
        if len(cells) != len(NOTE_COLUMNS) or not cells[1]:
            fail(f"{NOTES}:{number}: not a key, what it means and an example (may be empty), tab-separated")
        if cells[0] in found:
            fail(f"{NOTES}:{number}: a second note for {cells[0]}")
        found[cells[0]] = (cells[1], cells[2])
    known = [row["name"] for row in tree.rows]
    for name in found:
        if name not in known:
            fail(f"{NOTES}: {name} is no key of the key table (options/OptionKeys.h)")
    for name in known:
        if name not in found:
            fail(f"{name} has no note in {NOTES}: add a line \"{name}<TAB>what it means<TAB>an example\"")
    return found


def readme(tree):
    said = notes(tree)
    order = [page for page in tree.pages] + ["None"]
    rows = sorted(tree.rows, key=lambda row: order.index(row["page"]))
    lines = [f"The file holds {len(rows)} keys, each `key=value` under its `[section]`:", "",
             "| section/key | tab: field | what it means | example |", "|---|---|---|---|"]
    for row in rows:
        shown = f"{tree.tab_name(row)}: {tree.field_label(row)}" if row["page"] != "None" else f"({NO_TAB})"
        meaning, example = said[row["name"]]
        lines.append(f"| `{row['name']}` | {shown} | {meaning} |" + (f" `{example}` |" if example else " |"))
    return "\n".join(lines) + "\n"


def manual(tree):
    lines = [f"The {len(tree.rows)} known keys, in the order of the options table, each with the tab",
             "that shows it:", ".PP", ".nf"]
    lines += [f"{row['name']:<29}{tree.tab_name(row)}".rstrip() for row in tree.rows]
    lines.append(".fi")
    return "\n".join(lines) + "\n"


def module(tree):
    names = ", ".join(f"C({row['name']})" for row in tree.rows)
    text = (f"Only the {len(tree.rows)} keys that the editor knows may be set, unless I(any_key) is true. "
            f"They are {names}.")
    return textwrap.fill(text, width=78, initial_indent="      - ", subsequent_indent="        ",
                         break_on_hyphens=False, break_long_words=False) + "\n"


def made(part, tree):
    return {"readme": readme, "manual": manual, "module": module}[part](tree)


def write(path, text):
    """Writes the file whole or leaves it as it was."""
    new = path + ".new"
    with open(new, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
        f.flush()
        if os.path.exists(path):
            os.chmod(f.fileno(), os.stat(path).st_mode & 0o7777)
        os.fsync(f.fileno())
    os.replace(new, path)


def rewritten(tree, part):
    """The tracked file's path, its text and its text with the part written."""
    path, before, after = PARTS[part]
    full = os.path.join(tree.path, path)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    start = text.find(before)
    end = text.find(after, start + len(before)) if start >= 0 else -1
    if start < 0 or end < 0:
        fail(f"{path}: the place of the key list was not found")
    start += len(before)
    return full, text, text[:start] + made(part, tree) + text[end:]


def page(tree, template, out):
    with open(template, encoding="utf-8") as f:
        text = f.read()
    if text.count("\n@KEYS@\n") != 1:
        fail(f"{template}: no line @KEYS@, or more than one")
    text = text.replace("\n@KEYS@\n", "\n" + manual(tree)).replace("@KEY_COUNT@", str(len(tree.rows)))
    left = re.search(r"@[A-Z_]+@", text)
    if left:
        fail(f"{template}: {left.group(0)} is nothing this writes")
    write(out, text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.join(HERE, ".."))
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--print", choices=sorted(list(PARTS) + ["manual"]), dest="part")
    group.add_argument("--page", nargs=2, metavar=("IN", "OUT"))
    args = parser.parse_args()
    tree = Tree(args.source)
    if args.write:
        # Every part is made before any is written: a failure leaves all as they were.
        for path, text, new in [rewritten(tree, part) for part in PARTS]:
            if new != text:
                write(path, new)
    elif args.page:
        page(tree, *args.page)
    else:
        sys.stdout.write(made(args.part, tree))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
