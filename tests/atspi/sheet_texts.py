"""The sheet's texts as the operator's language has them, from the program's
own translation (a Qt Linguist .ts file), for the checks that listen to the
sheet as a screen reader does."""

import json
import os
import re
import xml.etree.ElementTree as ElementTree

KEY_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "options", "keys.json")


def sheet_tabs():
    """The captions of the sheet's tabs in its order, and those of the
    interfaces' tabs among them, from the key table."""
    with open(KEY_TABLE, encoding="utf-8") as f:
        tabs = json.load(f)["tabs"]
    interfaces = sorted((tab for tab in tabs if "interface" in tab), key=lambda tab: tab["interface"])
    return [tab["caption"] for tab in tabs], [tab["caption"] for tab in interfaces]


def without_mnemonic(text):
    """A caption as the framework names its button: "&Save" and "保存(&S)"
    are "Save" and "保存"."""
    return re.sub(r"\(&[^&]\)|&(.)", lambda m: m.group(1) or "", text)


class SheetTexts:
    def __init__(self, ts_file, lang):
        self.translations = {}
        if lang.startswith("zh_CN"):
            for context in ElementTree.parse(ts_file).getroot().iter("context"):
                template = context.findtext("name") == "DialogTemplate"
                for message in context.iter("message"):
                    translation = message.find("translation")
                    if translation is not None and translation.text:
                        source, text = message.find("source").text, translation.text
                        if template:
                            source, text = without_mnemonic(source), without_mnemonic(text)
                        self.translations[source] = text

    def tr(self, text):
        return self.translations.get(text, text)

    def label(self, text):
        # As the framework names a field by its label: without the colons
        # and spaces that end it.
        return self.tr(text).rstrip(": \uff1a\u3000")
