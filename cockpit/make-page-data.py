#!/usr/bin/python3
"""Makes the web page's data from the tree's own files, at build time.

    make-page-data.py --source TREE --texts PAGE_TEXTS.json \
        --data OUT/page-data.js --po OUT/po.zh_CN.js

- page-data.js: the tabs, their fields, labels and hint kinds in the order
  of the dialog templates (resources/dialogs.json), each field's key checked
  against the key table (options/keys.json); which keys each tab saves,
  in the table's order, and how (a text, the level list, an interface's
  managed flag or addressing mode); the interfaces; the level list's items,
  the hints' English texts and the most a save through the settings service
  may carry (all from the key table), which the page checks before it sends;
- po.zh_CN.js: every translation of resources/translations/velora-properties_zh_CN.ts,
  as cockpit.locale() takes it ("CONTEXT\\u0004SOURCE"), and the menu label
  without a context, as Cockpit's shell looks it up. The page's own texts
  (PAGE_TEXTS.json, which cmake/TemplateTexts.cmake gives lupdate) must all
  be translated there.

The field list is checked, not trusted: every key that the table puts on a
tab is shown exactly once, on that tab, and no other key is.

scripts/key-list.py reads the key table and the tabs through key_table()
and tabs() too, for the C++ tables, the README's table of keys and the
manual page.
"""

import argparse
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

# The controls of the sheet that a web page has no use for: the file
# picker's buttons (the page reads no file of its own).
LEFT_OUT = {105: {1016, 1017, 1018}}
MENU_LABEL = ("ConfigApp", "Velora Properties")
KEY_TABLE = "options/keys.json"
NO_TAB = "None"
CONTROLS = {"Edit", "List", "Managed", "NetworkType"}
# What a row may say, and what a row of a key no tab shows may say.
ROW_FIELDS = {"key", "tab", "secret", "control", "id", "hint", "items", "failure", "pause", "what", "means", "example"}
UNSHOWN_FIELDS = {"key", "secret", "means", "example"}


def fail(message):
    sys.exit("make-page-data: " + message)


class KeyTableError(Exception):
    """What is wrong with the key table, as its readers say it."""


def key_table(path):
    """The key table (options/keys.json), checked: {"tabs": [{"caption",
    "template", "interface"?}], "hints": [{"kind", "holds", "text"}],
    "request_bytes", "rows": [row]} with each row as {"name", "page" (the
    caption of its tab, or "None"), "secret", "control" ("None" when no tab
    shows it), "field" (its control's id, 0: none), "hint", "items",
    "failure", "pause", "what", "means", "example"}, in the table's order."""
    def wrong(message):
        raise KeyTableError(f"{KEY_TABLE}: {message}")
    with open(path, encoding="utf-8") as f:
        try:
            data = json.load(f)
        except json.JSONDecodeError as error:
            wrong(str(error))
    if not isinstance(data, dict) or set(data) != {"about", "tabs", "hints", "request_bytes", "keys"}:
        wrong("not an object of about, tabs, hints, request_bytes and keys")
    tabs = data["tabs"]
    captions = [tab.get("caption") for tab in tabs]
    if len(set(captions)) != len(captions) or not all(isinstance(c, str) and c for c in captions):
        wrong("each tab needs a caption of its own")
    if len({tab.get("template") for tab in tabs}) != len(tabs) or not all(
            isinstance(tab.get("template"), int) for tab in tabs):
        wrong("each tab needs a template (its id in resources/dialogs.json) of its own")
    interfaces = sorted(tab["interface"] for tab in tabs if "interface" in tab)
    if interfaces != list(range(len(interfaces))):
        wrong(f"the interfaces of the tabs are {interfaces}, not 0, 1, ... each once")
    kinds = [hint.get("kind") for hint in data["hints"]]
    if len(set(kinds)) != len(kinds) or not all(
            isinstance(h.get("kind"), str) and h.get("holds") and h.get("text") for h in data["hints"]):
        wrong("each hint needs a kind of its own, what it holds and its text")
    if not isinstance(data["request_bytes"], int) or data["request_bytes"] <= 0:
        wrong("request_bytes is not a positive number")

    rows = []
    for entry in data["keys"]:
        name = entry.get("key")
        if not isinstance(name, str) or not re.fullmatch(r"[a-z_0-9]+/[a-z_0-9]+", name):
            wrong(f"{name!r} is not a key: section/key in lower case, digits and _")
        if any(row["name"] == name for row in rows):
            wrong(f"a second row for {name}")
        if not entry.get("means") or not isinstance(entry.get("example"), str):
            wrong(f'{name} has no "means": say what it means, and give an "example" (may be empty)')
        page = entry.get("tab", NO_TAB)
        allowed = ROW_FIELDS if page != NO_TAB else UNSHOWN_FIELDS
        if set(entry) - allowed:
            wrong(f"{name}: " + ", ".join(sorted(set(entry) - allowed)) + " is nothing its row may say")
        if page != NO_TAB and page not in captions:
            wrong(f"{name} is on the tab {page}, which is none of the tabs")
        control = entry.get("control", "None")
        if page != NO_TAB and control not in CONTROLS:
            wrong(f"{name}: its control is none of " + ", ".join(sorted(CONTROLS)))
        field = entry.get("id", 0)
        if (control in ("Edit", "List", "Managed")) != (isinstance(field, int) and field > 0):
            wrong(f"{name}: a text field, a list and a managed flag have a control id, the addressing mode none")
        if "hint" in entry and (control != "Edit" or entry["hint"] not in kinds):
            wrong(f"{name}: a hint is one of the hints' kinds, for a text field")
        if (control == "List") != bool(entry.get("items")):
            wrong(f"{name}: a list has its items, and only a list")
        if page != NO_TAB and not entry.get("what"):
            wrong(f'{name}: no "what", the words for it when its write fails')
        rows.append({"name": name, "page": page, "secret": entry.get("secret", False) is True,
                     "control": control, "field": field, "hint": entry.get("hint"),
                     "items": entry.get("items", []), "failure": entry.get("failure"),
                     "pause": entry.get("pause", 0), "what": entry.get("what"),
                     "means": entry["means"], "example": entry["example"]})
    if len([row for row in rows if row["control"] == "List"]) > 1:
        wrong("more than one list: the sheet has one")
    fields = [(row["page"], row["field"]) for row in rows if row["field"]]
    if len(set(fields)) != len(fields):
        wrong("two keys share a control of their tab")
    for tab in tabs:
        for control in ("Managed", "NetworkType"):
            count = len([row for row in rows if row["page"] == tab["caption"] and row["control"] == control])
            if count != (1 if "interface" in tab else 0):
                wrong(f"the tab {tab['caption']} has {count} rows of control {control}: "
                      "an interface's tab has one of each, any other none")
    return {"tabs": tabs, "hints": data["hints"], "request_bytes": data["request_bytes"], "rows": rows}


def without_mnemonic(text):
    """A caption as the page shows it: the editor's "&Save" and "保存(&S)" are
    "Save" and "保存" (a browser has no mnemonics)."""
    return re.sub(r"\(&[^&]\)|&(.)", lambda m: m.group(1) or "", text or "")


def translations(ts_path):
    """{(context, source): translation} of the finished translations, the
    templates' captions without their mnemonics."""
    found = {}
    for context in ElementTree.parse(ts_path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
                continue
            source, text = message.findtext("source"), translation.text or ""
            if name == "DialogTemplate":
                source, text = without_mnemonic(source), without_mnemonic(text)
            found[(name, source)] = text
    return found


def field_row(table, page, control):
    """The table's row that the control edits: by its id, or a radio button's
    the addressing mode's of its tab."""
    for row in table:
        if row["page"] != page:
            continue
        if control["kind"] == "radio" and row["control"] == "NetworkType":
            return row
        if control["kind"] != "radio" and row["field"] == control["id"]:
            return row
    return None


def tabs(templates, keys):
    """The templates' tabs as the page shows them, checked against the key
    table's tabs (the same, in the same order, with the same captions) and
    rows."""
    table = keys["rows"]
    pages = {row["name"]: row["page"] for row in table}
    said = [(tab["template"], tab["caption"]) for tab in keys["tabs"]]
    made = [(dialog["id"], dialog["caption"]) for dialog in templates["dialogs"]]
    if made != said:
        fail(f"the templates' tabs {made} are not the key table's {said}")
    shown = {}
    result = []
    for dialog, tab in zip(templates["dialogs"], keys["tabs"]):
        template = dialog["id"]
        page = tab["caption"]
        controls = dialog["controls"]
        labels = {c["buddy"]: c["text"] for c in controls if c["kind"] == "label" and "buddy" in c}
        # A heading's group and a frame name the fields that lie inside them.
        groups = []
        for c in controls:
            if c["kind"] == "label" and "group" in c:
                groups.append({"text": c["text"], "kind": "heading", "rect": c["group"]})
            elif c["kind"] == "groupbox":
                groups.append({"text": c.get("accessibleName", c["text"]), "kind": "frame", "rect": c})
        def group_of(c):
            inside = [i for i, g in enumerate(groups)
                      if g["rect"]["x"] <= c["x"] < g["rect"]["x"] + g["rect"]["width"]
                      and g["rect"]["y"] <= c["y"] < g["rect"]["y"] + g["rect"]["height"]]
            return min(inside, key=lambda i: groups[i]["rect"]["width"] * groups[i]["rect"]["height"]) if inside else None
        items = []
        for c in controls:
            if c["id"] in LEFT_OUT.get(template, set()):
                continue
            kind = c["kind"]
            if kind == "label" and "buddy" in c:
                continue  # said by its field
            if kind == "label" and "group" in c or kind == "groupbox":
                continue  # a group, below
            if kind == "label":
                items.append({"kind": "text", "text": c["text"]})
                continue
            if kind == "button":
                items.append({"kind": "button", "id": c["id"], "text": without_mnemonic(c["text"])})
                continue
            row = field_row(table, page, c)
            if row is None:
                fail(f"control {c['id']} of template {template} edits no known key")
            key = row["name"]
            if pages.get(key) != page:
                fail(f"{key} is on the tab {page} here but {pages.get(key)} in the key table")
            shown.setdefault(key, []).append(template)
            item = {"kind": kind, "id": c["id"], "key": key}
            if kind in ("radio", "checkbox"):
                item["text"] = c["text"]
                if kind == "radio":
                    item["value"] = "dhcp" if c["id"] == 1000 else "static"
            else:
                item["label"] = labels.get(c["id"], "")
            if row["hint"]:
                item["hint"] = row["hint"]
            if row["secret"]:
                item["secret"] = True
            if group_of(c) is not None:
                item["group"] = group_of(c)
            items.append(item)
        result.append({"id": template, "caption": dialog["caption"], "controls": items,
                       "groups": [{"text": g["text"], "kind": g["kind"]} for g in groups]})
    for name, page in pages.items():
        times = len(set(shown.get(name, [])))
        if page == NO_TAB and times:
            fail(f"{name} belongs to no tab but is shown")
        if page != NO_TAB and times != 1:
            fail(f"{name} is shown {times} times")
    return result


def saving(keys, result):
    """Each tab's keys in the table's order and how they are saved, and the
    interfaces in their order: each one's tab, addressing mode, managed
    flag and text fields (key_table() checked that each has one mode and
    one flag)."""
    interfaces = {}
    for tab, said in zip(result, keys["tabs"]):
        rows = [row for row in keys["rows"] if row["page"] == said["caption"] and row["control"] != "None"]
        tab["saves"] = [{"key": row["name"], "control": row["control"]} for row in rows]
        if "interface" in said:
            of = {control: [row["name"] for row in rows if row["control"] == control]
                  for control in ("NetworkType", "Managed", "Edit")}
            interfaces[said["interface"]] = {"tab": tab["id"], "type": of["NetworkType"][0],
                                             "managed": of["Managed"][0], "addresses": of["Edit"]}
    return [interfaces[index] for index in sorted(interfaces)]


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--po", required=True)
    args = parser.parse_args()
    tree = args.source
    with open(f"{tree}/resources/dialogs.json", encoding="utf-8") as f:
        templates = json.load(f)
    try:
        keys = key_table(f"{tree}/{KEY_TABLE}")
    except KeyTableError as error:
        fail(str(error))
    with open(args.texts, encoding="utf-8") as f:
        page_texts = json.load(f)

    shown = tabs(templates, keys)
    interfaces = saving(keys, shown)
    levels = [item for row in keys["rows"] if row["control"] == "List" for item in row["items"]]
    limits = {"Request": keys["request_bytes"]}
    hints = {hint["kind"]: hint["text"] for hint in keys["hints"]}
    data = {"tabs": shown, "interfaces": interfaces, "levels": levels, "limits": limits,
            "hints": hints, "keys": [row["name"] for row in keys["rows"]]}
    write(args.data, "// Made at build time by make-page-data.py from the tree's templates and key table.\n"
                     "const VeloraPageData = " + json.dumps(data, ensure_ascii=False, indent=1) + ";\n")

    zh = translations(f"{tree}/resources/translations/velora-properties_zh_CN.ts")
    missing = [text for text in page_texts["texts"] if (page_texts["context"], text) not in zh]
    if missing:
        fail("no zh_CN translation for the page's texts: " + "; ".join(missing))
    locale = {"": {"language": "zh_CN", "language-direction": "ltr"}}
    for (context, source), translation in sorted(zh.items()):
        locale[context + "\u0004" + source] = [None, translation]
    # The shell translates the menu's label without a context.
    locale[MENU_LABEL[1]] = [None, zh[MENU_LABEL]]
    write(args.po, "// Made at build time by make-page-data.py from velora-properties_zh_CN.ts.\n"
                   "cockpit.locale(" + json.dumps(locale, ensure_ascii=False, indent=1) + ");\n")


if __name__ == "__main__":
    main()
