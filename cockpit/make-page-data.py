#!/usr/bin/python3
"""Makes the web page's data from the tree's own files, at build time.

    make-page-data.py --source TREE --texts PAGE_TEXTS.json \
        --data OUT/page-data.js --po OUT/po.zh_CN.js

- page-data.js: the tabs, their fields, labels and hint kinds in the order
  of the dialog templates (resources/dialogs.json), each field's key checked
  against the key table (options/OptionKeys.h); which keys each tab saves,
  in the table's order, and how (a text, the level list, an interface's
  managed flag or addressing mode); the interfaces; the level list's items
  (pages/Others.cpp); the hints' English texts (pages/FieldHints.cpp); the
  settings service's request limits (service/ServiceNames.h), which the
  page checks before it sends;
- po.zh_CN.js: every translation of resources/translations/velora-properties_zh_CN.ts,
  as cockpit.locale() takes it ("CONTEXT\\u0004SOURCE"), and the menu label
  without a context, as Cockpit's shell looks it up. The page's own texts
  (PAGE_TEXTS.json, which cmake/TemplateTexts.cmake gives lupdate) must all
  be translated there.

The field list is checked, not trusted: every key that the table puts on a
tab is shown exactly once, on that tab, and no other key is.

scripts/key-list.py reads the key table and the tabs through option_keys()
and tabs() too, for the README's table of keys and the manual page.
"""

import argparse
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

# The tab of each template (resources/dialogs.json; the pages' kTemplate in
# pages/*.h). Which key a control edits, and its hint, the key table says.
TEMPLATE_PAGES = {101: "General", 103: "Ethernet1", 104: "Ethernet2", 105: "Others", 106: "Help"}
# The controls of the sheet that a web page has no use for: the file
# picker's buttons (the page reads no file of its own).
LEFT_OUT = {105: {1016, 1017, 1018}}
MENU_LABEL = ("ConfigApp", "Velora Properties")


def fail(message):
    sys.exit("make-page-data: " + message)


ROW = re.compile(r'^\s*\{"([a-z_0-9]+/[a-z_0-9]+)", OptionPage::(\w+)'
                 r'(?:, (true|false))?(?:, OptionControl::(\w+))?(?:, (\d+))?(?:, (?:FieldKind::(\w+)|std::nullopt))?'
                 r'(?:, [^}]*)?\},$', re.M)


def option_keys(header):
    """The key table (kOptionKeys), one row a line: [dict] in its order."""
    rows = ROW.findall(header)
    if len(rows) < 2:
        fail("no key table found in options/OptionKeys.h")
    return [{"name": name, "page": page, "secret": secret == "true", "control": control or "None",
             "field": int(field or 0), "hint": hint or None}
            for name, page, secret, control, field, hint in rows]


def hint_texts(code):
    texts = dict(re.findall(r'case FieldKind::(\w+):.*?QT_TRANSLATE_NOOP\("FieldHints", "([^"]*)"\)', code, re.S))
    if len(texts) < 4:
        fail("the hints of pages/FieldHints.cpp were not found")
    return texts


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


def tabs(templates, table):
    pages = {row["name"]: row["page"] for row in table}
    shown = {}
    result = []
    for dialog in templates["dialogs"]:
        template = dialog["id"]
        if template not in TEMPLATE_PAGES:
            fail(f"template {template} is not one of the page's")
        page = TEMPLATE_PAGES[template]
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
        if page == "None" and times:
            fail(f"{name} belongs to no tab but is shown")
        if page != "None" and times != 1:
            fail(f"{name} is shown {times} times")
    return result


def level_items(code):
    """The level list's items, as the Others page adds them."""
    found = re.search(r'for \(const char\* level : \{([^}]*)\}\)', code)
    if not found:
        fail("the level list of pages/Others.cpp was not found")
    return re.findall(r'"([^"]*)"', found.group(1))


def request_limits(code):
    """The service's limits, kMaxNAME = a product of whole numbers:
    {"NAME": number}. The request's size in bytes (kMaxRequest) must be
    there."""
    limits = {}
    for name, value in re.findall(r'constexpr \w+ kMax(\w+) = ([0-9 *]+);', code):
        product = 1
        for factor in value.split("*"):
            product *= int(factor)
        limits[name] = product
    if "Request" not in limits:
        fail("no kMaxRequest in service/ServiceNames.h")
    return limits


def saving(table, result):
    """Each tab's keys in the table's order, how they are saved, and the
    interfaces: a tab with an addressing mode, its managed flag and its
    text fields."""
    page_of_tab = {template: page for template, page in TEMPLATE_PAGES.items()}
    interfaces = []
    for tab in result:
        page = page_of_tab[tab["id"]]
        rows = [row for row in table if row["page"] == page and row["control"] != "None"]
        tab["saves"] = [{"key": row["name"], "control": row["control"]} for row in rows]
        types = [row["name"] for row in rows if row["control"] == "NetworkType"]
        managed = [row["name"] for row in rows if row["control"] == "Managed"]
        if len(types) > 1 or len(managed) > 1 or (managed and not types):
            fail(f"the tab {page} has {len(types)} addressing modes and {len(managed)} managed flags")
        if types:
            interfaces.append({"tab": tab["id"], "type": types[0], "managed": managed[0] if managed else None,
                               "addresses": [row["name"] for row in rows if row["control"] == "Edit"]})
    return interfaces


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
    with open(f"{tree}/options/OptionKeys.h", encoding="utf-8") as f:
        table = option_keys(f.read())
    with open(f"{tree}/pages/FieldHints.cpp", encoding="utf-8") as f:
        hints = hint_texts(f.read())
    with open(f"{tree}/pages/Others.cpp", encoding="utf-8") as f:
        levels = level_items(f.read())
    with open(f"{tree}/service/ServiceNames.h", encoding="utf-8") as f:
        limits = request_limits(f.read())
    with open(args.texts, encoding="utf-8") as f:
        page_texts = json.load(f)

    shown = tabs(templates, table)
    interfaces = saving(table, shown)
    data = {"tabs": shown, "interfaces": interfaces, "levels": levels, "limits": limits,
            "hints": hints, "keys": [row["name"] for row in table]}
    write(args.data, "// Made at build time by make-page-data.py from the tree's templates, key table and hints.\n"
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
