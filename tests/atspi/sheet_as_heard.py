#!/usr/bin/python3
"""The real editor as a screen reader sees it, over the AT-SPI bus.

    sheet_as_heard.py EDITOR SAMPLE_OPTIONS TRANSLATION_TS LANG

Runs EDITOR (a copy, with --file on a copy of the sample options.ini in
another folder) in the session
of tests/atspi/session.sh, presses keys with xdotool and checks, from the
accessibility tree and its events: where the keyboard lands after each change
of tab and which page names it; the groups that name the fields; the Level
list and its items; a hint as a description change and an announcement, and
its words in the line under the tabs; the notice, its buttons and where the
keyboard goes after them; Help's tab stop; the line a Save leaves, announced.
With LANG zh_CN.UTF-8 the expected texts come from the translation.
Prints one line a check; exit status 1 when one fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sheet_texts import SheetTexts, sheet_tabs  # noqa: E402

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as missing:
    print("skipped: %s (Debian's python3-pyatspi, for /usr/bin/python3; scripts/deps.sh test installs it)" % missing)
    sys.exit(77)

EDITOR, SAMPLE, TS_FILE, LANG = sys.argv[1:5]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


# The texts as the operator's language has them.
TEXTS = SheetTexts(TS_FILE, LANG)
tr = TEXTS.tr
name_of_label = TEXTS.label
# The sheet's tabs in order (General, the interfaces', Others, Help).
TABS, INTERFACES = sheet_tabs()


# Events, as they arrive.
events = []


def record(event):
    events.append(event)


for kind in ("object:state-changed:focused", "object:state-changed:showing",
             "object:property-change:accessible-description"):
    pyatspi.Registry.registerEventListener(record, kind)


def pump(seconds, until=None):
    """Lets events arrive for up to seconds, or until until() holds."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        if until and until():
            return True
        time.sleep(0.02)
    return bool(until and until())


def press(*keys):
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
        pump(0.15)


def describe(obj):
    try:
        return "%s %r" % (obj.getRoleName(), obj.name)
    except Exception:  # a gone object
        return "(gone)"


def ancestors(obj):
    chain = []
    parent = obj.parent
    while parent is not None and len(chain) < 30:
        chain.append((parent.getRoleName(), parent.name))
        parent = parent.parent
    return chain


def focus_events(since):
    return [e for e in events[since:] if e.type.startswith("object:state-changed:focused") and e.detail1 == 1]


def last_focus():
    """Who took the keyboard last (Qt leaves the focused state behind on
    some objects, the current page tab and the list's items)."""
    taken = focus_events(0)
    return taken[-1].source if taken else None


def wait_focus(since, seconds=4.0):
    """The controls that took the keyboard after event number since."""
    pump(seconds, lambda: focus_events(since))
    pump(0.4)  # a second focus event would come right after the first
    return [e.source for e in focus_events(since)]


def walk(obj, depth=0):
    yield obj
    if depth < 25:
        for child in obj:
            if child is not None:
                yield from walk(child, depth + 1)


def find(root, role, name=None, showing=True):
    for obj in walk(root):
        try:
            if obj.getRoleName() == role and (name is None or obj.name == name) and \
                    (not showing or obj.getState().contains(pyatspi.STATE_SHOWING)):
                return obj
        except Exception:
            continue
    return None


def text_of(obj):
    try:
        return obj.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def labelled_by(obj):
    names = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


work = tempfile.mkdtemp()
editor = os.path.join(work, "velora-properties")
shutil.copy(EDITOR, editor)
# The file given with --file, not the one beside the program (there is none).
os.mkdir(os.path.join(work, "device"))
options = os.path.join(work, "device", "options.ini")
shutil.copy(SAMPLE, options)
# A real window on the session's display, whatever platform the other
# tests run on.
environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANG=LANG, LC_ALL=LANG, LANGUAGE="")
editor_log = open(os.path.join(work, "editor.log"), "w+b")
process = subprocess.Popen([editor, "--file", options], env=environment, stdout=editor_log, stderr=subprocess.STDOUT)


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "velora-properties":
            return app
    return None


try:
    app = None
    deadline = time.monotonic() + 20
    while app is None and time.monotonic() < deadline and process.poll() is None:
        pump(0.2)
        app = find_app()
    if not check(app is not None, "the editor is on the accessibility bus"):
        raise SystemExit(1)
    sheet = None
    pump(10, lambda: find(app, "dialog") is not None)
    sheet = find(app, "dialog")
    check(sheet is not None and sheet.name == tr("Velora Properties"), "the sheet: %s" % describe(sheet))

    def focused_now():
        for obj in walk(sheet):
            try:
                state = obj.getState()
                if state.contains(pyatspi.STATE_FOCUSED) and obj.getRoleName() != "page tab":
                    return obj
            except Exception:
                continue
        return None

    # At start: the first field, inside the page named by its tab.
    pump(6, lambda: focused_now() is not None and focused_now().getRoleName() == "text")
    first = focused_now()
    check(first is not None and first.name == name_of_label("IP / domain_name:"),
          "at start the keyboard is on the first field: %s" % (describe(first) if first else None))
    if first is not None:
        chain = ancestors(first)
        check(("panel", tr("General")) in chain, "  ... which lies in the page named %r" % tr("General"))
        check(("panel", tr("Target Server")) in chain, "  ... in the group named by its heading %r" % tr("Target Server"))

    # Changing tabs: one focus event, on the new page's first stop (or the
    # one last focused there), inside the page named by its tab.
    dhcp = ("radio button", tr("Obtain an IP address automatically (DHCP)"))
    general_first = ("text", name_of_label("IP / domain_name:"))
    program0 = ("text", name_of_label("Program0"))
    help_text = ("label", tr("Help:"))
    # Each tab's first stop; an interface's is its DHCP button.
    first_stop = dict({caption: dhcp for caption in INTERFACES}, General=general_first, Others=program0, Help=None)
    # Forward through every tab (to the interfaces by Ctrl+Tab, then by
    # Ctrl+PageDown), round to the first, back to the last and two before it.
    steps = [("ctrl+Tab" if tab in INTERFACES else "ctrl+Next", tab, first_stop[tab]) for tab in TABS[1:]]
    steps.append(("ctrl+Tab", TABS[0], first_stop[TABS[0]]))
    steps.append(("ctrl+shift+Tab", TABS[-1], first_stop[TABS[-1]]))
    steps += [("ctrl+Prior", tab, first_stop[tab]) for tab in (TABS[-2], TABS[-3])]
    for key, tab, control in steps:
        since = len(events)
        press(key)
        landed = wait_focus(since)
        names = [describe(obj) for obj in landed]
        if not check(len(landed) == 1, "%s: the keyboard moves once, to %s" % (key, names)):
            continue
        target = landed[0]
        if control is None:  # Help: its text
            check(target.getRoleName() == "label" and target.name == tr(
                "Save it and open it again to see if you haven't saved it"),
                "  ... Help's text takes the keyboard: %s" % describe(target))
            check(labelled_by(target) == [tr("Help:")], "  ... under its heading: %s" % labelled_by(target))
        else:
            check((target.getRoleName(), target.name) == control, "  ... on %s" % (control,))
        check(("panel", tr(tab)) in ancestors(target), "  ... in the page named %r" % tr(tab))

    # Groups named by headings and by the static-address frame.
    others = find(sheet, "panel", tr("Others"), showing=False)
    program = find(others, "text", name_of_label("Program0"), showing=False) if others else None
    check(program is not None and ("panel", tr("Start up program")) in ancestors(program),
          "Program0 lies in the group %r" % tr("Start up program"))
    ethernet = find(sheet, "panel", tr(INTERFACES[-1]), showing=False)
    address = find(ethernet, "text", name_of_label("IP address :"), showing=False) if ethernet else None
    check(address is not None and ("panel", tr("Use the following IP address (Static)")) in ancestors(address),
          "the IP address lies in the group %r" % tr("Use the following IP address (Static)"))

    # The Level list, as Qt presents a list: its items, expandable, its value.
    press("ctrl+Next")  # from the last interface's tab to Others
    level = find(sheet, "combo box")
    if check(level is not None, "the Level list is there"):
        check(level.name == name_of_label("Level"), "  ... named %r: %r" % (name_of_label("Level"), level.name))
        check(level.getState().contains(pyatspi.STATE_EXPANDABLE), "  ... expandable")
        check(("panel", tr("Log level")) in ancestors(level), "  ... in the group %r" % tr("Log level"))
        items = find(level, "list", showing=False)
        texts = [item.name for item in items] if items else []
        check(texts == ["1", "2", "3", "4"], "  ... with the items %s" % texts)
        edit = find(level, "text")
        check(edit is not None and text_of(edit) == "2", "  ... showing the stored level 2")
        # Picking item 3 through AT-SPI: open the list, choose, confirm.
        actions = level.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        check("ShowMenu" in names, "  ... opens by its action ShowMenu: %s" % names)
        if "ShowMenu" in names:
            actions.doAction(names.index("ShowMenu"))
            pump(3, lambda: level.getState().contains(pyatspi.STATE_EXPANDED))
            check(level.getState().contains(pyatspi.STATE_EXPANDED), "  ... expanded while open")
            # The operator's keys in the open list, until item 3 is the selected one.
            def selected():
                return [item.name for item in items if item.getState().contains(pyatspi.STATE_SELECTED)]
            for _ in range(4):
                if selected() == ["3"]:
                    break
                press("Down")
                pump(1, lambda: selected() == ["3"])
            press("Return")
            pump(2, lambda: edit is not None and text_of(edit) == "3")
            if level.getState().contains(pyatspi.STATE_EXPANDED):
                press("Escape")
            check(edit is not None and text_of(edit) == "3", "  ... item 3 picked: %r" % (text_of(edit) if edit else None))

    # A hint: a description change on the field, once, and an announcement.
    press("ctrl+Next", "ctrl+Next")  # Help, General
    since = len(events)
    press("Tab")
    pump(2, lambda: focus_events(since))
    port = last_focus()
    check(port is not None and port.name == name_of_label("Port:"), "Tab reaches the port: %s" % describe(port))
    hint = tr("Expected a port number from 1 to 65535.")
    since = len(events)
    press("End", "a")
    pump(2, lambda: any(e.type.startswith("object:property-change:accessible-description") for e in events[since:]))
    changes = [e for e in events[since:] if e.type.startswith("object:property-change:accessible-description")
               and port is not None and e.source == port]
    check(len(changes) == 1 and port.description == hint,
          "a mistyped port changes its description once, to the hint: %d, %r" % (len(changes), port.description))
    shown = [e for e in events[since:] if e.type.startswith("object:state-changed:showing") and e.detail1 == 1
             and e.source.getRoleName() == "notification"]
    check(len(shown) == 1 and shown[0].source.name == hint, "  ... and announces it: %s" % [describe(e.source) for e in shown])
    # Its words, for the eye, in the line under the tabs (a label's text is
    # its name).
    words = tr("%1: %2").replace("%1", name_of_label("Port:")).replace("%2", hint)
    pump(2, lambda: find(sheet, "label", words) is not None)
    check(find(sheet, "label", words) is not None, "  ... its words show under the tabs: %r" % words)
    since = len(events)
    press("b")
    pump(0.5)
    again = [e for e in events[since:] if e.type.startswith("object:property-change:accessible-description")
             or (e.type.startswith("object:state-changed:showing") and e.source.getRoleName() == "notification")]
    check(not again, "  ... not again on the next key: %s" % [e.type for e in again])
    press("BackSpace", "BackSpace")

    # The notice: announced without moving the keyboard; its buttons say what
    # they answer; after either the keyboard is back on the field it was on
    # last (the first field, passed on the way to the notice).
    notice_text = tr("options.ini was changed by another program.")
    for button in ("Dismiss", "Reload"):
        if button == "Reload":
            press("Tab")  # to the port again
        since = len(events)
        with open(options, "a", encoding="utf-8") as f:
            f.write("; changed by another program (%s)\n" % button)
        pump(5, lambda: any(e.type.startswith("object:state-changed:showing") and e.detail1 == 1
                            and e.source.getRoleName() == "notification" for e in events[since:]))
        shown = [e.source for e in events[since:] if e.type.startswith("object:state-changed:showing")
                 and e.detail1 == 1 and e.source.getRoleName() == "notification"]
        check(len(shown) == 1 and shown[0].name == notice_text,
              "another program's change: announced once as %s" % [describe(s) for s in shown])
        check(not focus_events(since), "  ... without moving the keyboard")
        press("shift+Tab", "shift+Tab", "shift+Tab")  # the first field, the tabs, Dismiss
        if button == "Reload":
            press("shift+Tab")
        pump(0.5)
        target = last_focus()
        check(target is not None and target.name == tr(button) and target.description == notice_text,
              "  ... %s is described by the notice: %s %r" % (button, describe(target), target.description if target else None))
        since = len(events)
        press("space")
        landed = wait_focus(since)
        check([(o.getRoleName(), o.name) for o in landed] == [general_first],
              "  ... after %s the keyboard is back on the first field: %s" % (button, [describe(o) for o in landed]))

    # A Save that changed the file, then one that had nothing to save: each
    # a line beside the tabs, announced as the notice is, never a box.
    save = find(sheet, "push button", tr("Save"))
    saved = re.compile("^" + re.escape(tr("Saved %1")).replace("%1", r"\d\d:\d\d:\d\d") + "$")
    for change, expected in ((True, saved), (False, re.compile("^" + re.escape(tr("Nothing to save")) + "$"))):
        if change:
            press("End", "9")  # the server's address, which has the keyboard
        since = len(events)
        if save is not None:
            save.queryAction().doAction(0)
        pump(3, lambda: any(e.type.startswith("object:state-changed:showing") and e.detail1 == 1
                            and e.source.getRoleName() == "notification" for e in events[since:]))
        shown = [e.source for e in events[since:] if e.type.startswith("object:state-changed:showing")
                 and e.detail1 == 1 and e.source.getRoleName() == "notification"]
        check(len(shown) == 1 and expected.match(shown[0].name or "") is not None,
              "a Save%s: announced once, with its words shown: %s" % (
                  " that changed the file" if change else " with nothing to save", [describe(s) for s in shown]))
        check(find(app, "alert") is None, "  ... and no box")
    with open(options, encoding="utf-8") as f:
        check("address=192.168.10.209" in f.read(), "  ... the file given with --file holds the change")
finally:
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if failures:
        editor_log.seek(0)
        sys.stdout.write("the editor's output:\n" + editor_log.read().decode(errors="replace"))
    editor_log.close()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d check(s) failed in %s" % (len(failures), LANG))
    sys.exit(1)
print("every check passed in %s" % LANG)
