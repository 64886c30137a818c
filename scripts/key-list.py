#!/usr/bin/python3
"""Writes what is made from the key table (options/keys.json): the C++
tables, the manual page's list of keys, and the tracked lists and counts.

    key-list.py [--source TREE] --code LAYER OUT   writes LAYER's C++ tables into the folder OUT
    key-list.py [--source TREE] --page IN OUT      writes a manual page from its template
    key-list.py [--source TREE] --write            rewrites the tracked texts in the tree
    key-list.py [--source TREE] --check            fails naming each tracked text --write would change
    key-list.py [--source TREE] --print PART       prints one part, as --write or --page writes it

The build runs --code and --page; their files go into the build tree only:
- LAYER "options": OptionTabs.h (the tabs that show keys, the tab of each
  interface, the most a request to the settings service may carry) and
  OptionKeyRows.h (each key's name, tab and whether it is secret), for
  options/OptionKeys.h;
- LAYER "pages": FieldKinds.h (the hints' kinds and words, the list's
  items), KeyControlRows.h (how each shown key is shown and saved) and
  SheetTabRows.h (each data tab's template and the sheet's message when
  its save fails), for pages/KeyControls.h;
- the manual page of velora-options, from packaging/velora-options.1.in: the
  section "manual" in place of the line @KEYS@, the key count in place of
  @KEY_COUNT@ and the number of interfaces, in words, for @INTERFACE_COUNT@.

The tracked texts, which --write rewrites in place:
- "readme": the README's key table with the key count. Its columns: the key;
  its tab and the field's label there, found by the row's control as
  cockpit/make-page-data.py finds it (a radio pair by the words in brackets
  of its two buttons); what it means and an example (the row's "means" and
  "example").
- "module": the known keys in the documentation of
  ansible/plugins/modules/velora_options.py. The collection is used from its
  source tree: it is installed from ansible/ as it is (ansible-galaxy
  collection install ./ansible, or the folder on ANSIBLE_COLLECTIONS_PATH),
  ansible-doc and ansible-test sanity read the module's source, and no build
  step makes the collection. So the list is written into the tracked source.
- "pictures": the editor's page's pictures of the tabs, one a tab in the
  sheet's order, named as the screenshot tool names them (tab-N-CAPTION.png,
  the caption in lower case).
- the counts in the prose of COUNTED: "N keys" and "N known keys" say the
  number of keys, "two network interfaces" the number of interfaces; and
  the lists there of two or more interface tabs ("Ethernet_1 and
  Ethernet_2", "**Ethernet_1**, **Ethernet_2**") name every interface's tab,
  in the same form (a caption's number stands for any number).

tests/KeyListTest.cpp checks that the tree and the built page hold what
this writes.
"""

import argparse
import importlib.util
import json
import os
import re
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
NO_TAB = "no tab"
MADE = "Made at build time by scripts/key-list.py from options/keys.json: edit that file, not this one."

# Each tracked part: its file, and the text before and after the lines this writes.
PARTS = {
    "readme": ("README.md", "(open the sheet again).\n\n", "\nA value the tab does not expect"),
    "module": ("ansible/plugins/modules/velora_options.py",
               "        and so is a value with a line break or a zero byte.\n", "    type: dict\n"),
    "pictures": ("docs/editor.md", "# The editor\n\n", "\nThe pictures are the real sheet"),
}
# The tracked texts whose counts of keys and interfaces are written.
COUNTED = ["README.md", "ansible/README.md", "ansible/plugins/modules/velora_options.py",
           "ansible/plugins/modules/velora_options_info.py", "packaging/velora-properties.1",
           "packaging/invalid.velora.properties.metainfo.xml", "cockpit/README.md", "docs/editor.md",
           "debian/control"]
KEY_COUNT = re.compile(r"\b[0-9]+(\s+(?:known\s+)?keys)\b")
NUMBER_WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
                "twelve"]
INTERFACE_COUNT = re.compile(r"\b(?:" + "|".join(NUMBER_WORDS) + r"|[0-9]+)(\s+network\s+interfaces?)\b")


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
        try:
            self.keys = self.maker.key_table(os.path.join(path, self.maker.KEY_TABLE))
        except self.maker.KeyTableError as error:
            fail(str(error))
        self.rows = self.keys["rows"]
        with open(os.path.join(path, "resources/dialogs.json"), encoding="utf-8") as f:
            shown = self.maker.tabs(json.load(f), self.keys)
        # The tabs that show keys, in the sheet's order, by caption.
        self.pages = {tab["caption"]: tab for tab in shown if any("key" in control for control in tab["controls"])}
        self.interfaces = [tab for tab in self.keys["tabs"] if "interface" in tab]

    def tab_name(self, row):
        return row["page"] if row["page"] != self.maker.NO_TAB else NO_TAB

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


def interface_count(tree):
    count = len(tree.interfaces)
    return NUMBER_WORDS[count] if count < len(NUMBER_WORDS) else str(count)


def interface_list(tree):
    """A list of two or more interface tabs' captions in prose: each caption
    as a pattern (its number any number), maybe in bold, joined by commas or
    "and", across line breaks too."""
    name = "(?:" + "|".join(re.escape(re.sub(r"[0-9]+$", "", tab["caption"])) + (
        "[0-9]+" if re.search("[0-9]$", tab["caption"]) else "") for tab in tree.interfaces) + ")"
    item = r"(?:\*\*" + name + r"\*\*|" + name + ")"
    return re.compile(r"(?<![\w*])" + item + r"(?:(?:,\s+|\s+and\s+)" + item + r")+(?![\w*])")


def interfaces_as_in(match, tree):
    """Every interface tab's caption, in the form of the list matched; the
    list as it is when it names them already."""
    captions = [tab["caption"] for tab in sorted(tree.interfaces, key=lambda t: t["interface"])]
    if re.split(r",\s+|\s+and\s+", match.group(0).replace("**", "")) == captions:
        return match.group(0)
    bold = match.group(0).startswith("**")
    names = [f"**{caption}**" if bold else caption for caption in captions]
    if re.search(r"\sand\s", match.group(0)) and len(names) > 1:
        return ", ".join(names[:-1]) + " and " + names[-1]
    return ", ".join(names)


def readme(tree):
    order = list(tree.pages) + [tree.maker.NO_TAB]
    rows = sorted(tree.rows, key=lambda row: order.index(row["page"]))
    lines = [f"The file holds {len(rows)} keys, each `key=value` under its `[section]`:", "",
             "| section/key | tab: field | what it means | example |", "|---|---|---|---|"]
    for row in rows:
        shown = f"{tree.tab_name(row)}: {tree.field_label(row)}" if row["page"] != tree.maker.NO_TAB else f"({NO_TAB})"
        example = row["example"]
        lines.append(f"| `{row['name']}` | {shown} | {row['means']} |" + (f" `{example}` |" if example else " |"))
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


def pictures(tree):
    return "".join(f"![{tab['caption']}](screenshots/tab-{i}-{tab['caption'].lower()}.png)\n"
                   for i, tab in enumerate(tree.keys["tabs"], start=1))


def made(part, tree):
    return {"readme": readme, "manual": manual, "module": module, "pictures": pictures}[part](tree)


def c_string(text):
    """text as a C++ string literal (UTF-8, as the sources are)."""
    if any(ord(c) < 0x20 for c in text):
        fail(f"{text!r}: a text of the key table holds a control character")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def noop(context, text):
    return f"QT_TRANSLATE_NOOP({c_string(context)}, {c_string(text)})" if text else "nullptr"


def enumerator(caption):
    """The name of a tab in C++: its caption without what a name cannot hold."""
    name = re.sub(r"[^A-Za-z0-9]", "", caption)
    if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", name) or name == "None":
        fail(f"the tab {caption}: no name in C++ can be made of its caption")
    return name


def code(tree, layer):
    """{file name: text} of the layer's C++ tables."""
    tabs = [tab for tab in tree.keys["tabs"] if tab["caption"] in tree.pages]
    names = [enumerator(tab["caption"]) for tab in tabs]
    if len(set(names)) != len(names):
        fail("two tabs have the same name in C++: " + ", ".join(names))
    page = {tab["caption"]: "OptionPage::" + name for tab, name in zip(tabs, names)}
    page[tree.maker.NO_TAB] = "OptionPage::None"
    head = f"// {MADE}\n"
    # Rows are included inside their table's initializer; a ".h" all the
    # same, so that lupdate reads the texts in them.
    rows = head + "// The rows of {}, included inside its initializer.\n"
    if layer == "options":
        interfaces = ", ".join(page[tab["caption"]] for tab in sorted(tree.interfaces, key=lambda t: t["interface"]))
        return {
            "OptionTabs.h": head + "#pragma once\n\n#include <array>\n#include <cstddef>\n\n"
            f"enum class OptionPage {{ {', '.join(names + ['None'])} }};\n"
            f"inline constexpr std::array kInterfacePages{{{interfaces}}};\n"
            f"inline constexpr size_t kMaxRequestBytes = {tree.keys['request_bytes']};\n",
            "OptionKeyRows.h": rows.format("kOptionKeys") + "".join(
                f"{{{c_string(row['name'])}, {page[row['page']]}, {'true' if row['secret'] else 'false'}}},\n"
                for row in tree.rows),
        }
    hints = tree.keys["hints"]
    items = [item for row in tree.rows for item in row["items"]]
    shown = [row for row in tree.rows if row["page"] != tree.maker.NO_TAB]
    return {
        "FieldKinds.h": head + "#pragma once\n\n#include \"TranslateNoop.h\"\n\n#include <array>\n\n"
        "enum class FieldKind {\n" + "".join(f"    {hint['kind']}, // {hint['holds']}\n" for hint in hints) + "};\n"
        f"inline constexpr std::array<const char*, {len(hints)}> kFieldHintTexts = {{\n"
        + "".join(f"    {noop('FieldHints', hint['text'])},\n" for hint in hints) + "};\n"
        f"inline constexpr std::array<const char*, {len(items)}> kListItems = {{"
        + ", ".join(c_string(item) for item in items) + "};\n",
        "KeyControlRows.h": rows.format("kKeyControls") + "".join(
            f"{{{c_string(row['name'])}, {page[row['page']]}, OptionControl::{row['control']}, {row['field']}, "
            f"{'FieldKind::' + row['hint'] if row['hint'] else 'std::nullopt'}, "
            f"{noop('SettingsBlocks', row['failure'])}, {row['pause']}, {noop('VProperties', row['what'])}}},\n"
            for row in shown),
        "SheetTabRows.h": rows.format("kSheetTabs") + "".join(
            f"{{{page[tab['caption']]}, {tab['template']}, {noop('VProperties', tab['caption'] + ' error')}}},\n"
            for tab in tabs),
    }


def write(path, text):
    """Writes the file whole or leaves it as it was."""
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", newline="\n", dir=folder,
                                     prefix=os.path.basename(path) + ".", delete=False) as f:
        try:
            f.write(text)
            f.flush()
            os.chmod(f.fileno(), os.stat(path).st_mode & 0o7777 if os.path.exists(path) else 0o644)
            os.fsync(f.fileno())
        except BaseException:
            os.unlink(f.name)
            raise
    os.replace(f.name, path)


def rewritten(tree, name):
    """The tracked file's path, its text, and its text with its parts and
    counts written."""
    full = os.path.join(tree.path, name)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    new = text
    for part, (path, before, after) in PARTS.items():
        if path != name:
            continue
        start = new.find(before)
        end = new.find(after, start + len(before)) if start >= 0 else -1
        if start < 0 or end < 0:
            fail(f"{path}: the place of the key list was not found")
        start += len(before)
        new = new[:start] + made(part, tree) + new[end:]
    if name in COUNTED:
        new = KEY_COUNT.sub(lambda m: str(len(tree.rows)) + m.group(1), new)
        new = INTERFACE_COUNT.sub(lambda m: interface_count(tree) + m.group(1), new)
        if tree.interfaces:
            new = interface_list(tree).sub(lambda m: interfaces_as_in(m, tree), new)
    return full, text, new


def tracked():
    return list(dict.fromkeys([path for path, _, _ in PARTS.values()] + COUNTED))


def page(tree, template, out):
    with open(template, encoding="utf-8") as f:
        text = f.read()
    if text.count("\n@KEYS@\n") != 1:
        fail(f"{template}: no line @KEYS@, or more than one")
    text = (text.replace("\n@KEYS@\n", "\n" + manual(tree)).replace("@KEY_COUNT@", str(len(tree.rows)))
            .replace("@INTERFACE_COUNT@", interface_count(tree)))
    left = re.search(r"@[A-Z_]+@", text)
    if left:
        fail(f"{template}: {left.group(0)} is nothing this writes")
    write(out, text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.join(HERE, ".."))
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--check", action="store_true")
    group.add_argument("--print", choices=sorted(list(PARTS) + ["manual"]), dest="part")
    group.add_argument("--page", nargs=2, metavar=("IN", "OUT"))
    group.add_argument("--code", nargs=2, metavar=("LAYER", "OUT"))
    args = parser.parse_args()
    tree = Tree(args.source)
    if args.write or args.check:
        # Every file is made before any is written: a failure leaves all as they were.
        changed = [(path, new) for path, text, new in map(lambda name: rewritten(tree, name), tracked())
                   if new != text]
        if args.check:
            for path, _ in changed:
                print(f"key-list: {os.path.relpath(path, tree.path)} is not as --write writes it", file=sys.stderr)
            sys.exit(1 if changed else 0)
        for path, new in changed:
            write(path, new)
    elif args.page:
        page(tree, *args.page)
    elif args.code:
        layer, out = args.code
        if layer not in ("options", "pages"):
            fail(f"{layer}: the layers are options and pages")
        os.makedirs(out, exist_ok=True)
        for name, text in code(tree, layer).items():
            write(os.path.join(out, name), text)
    else:
        sys.stdout.write(made(args.part, tree))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
