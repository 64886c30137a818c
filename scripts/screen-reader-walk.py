#!/usr/bin/python3
"""Walks the editor with Orca listening, and compares what Orca said.

    screen-reader-walk.py EDITOR SAMPLE_OPTIONS TRANSLATION_TS LANG WORK

Run by scripts/screen-reader-check.sh inside tests/atspi/session.sh. Starts
Orca (speech through speech-dispatcher's dummy module, every utterance in
its debug file), then the editor on a copy of the sample options.ini, and
presses the keys of each step. Afterwards each step's utterances (by their
time) are printed and checked against the texts that must be heard in it.
Exit status 1 when a step misses one.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "atspi"))
from sheet_texts import SheetTexts, sheet_tabs  # noqa: E402

EDITOR, SAMPLE, TS_FILE, LANG, WORK = sys.argv[1:6]

TEXTS = SheetTexts(TS_FILE, LANG)
tr = TEXTS.tr
label = TEXTS.label
# The walk's keys go through the tabs in the sheet's order: General, one
# tab for each interface, Others, Help.
TABS, INTERFACES = sheet_tabs()
if TABS != ["General"] + INTERFACES + ["Others", "Help"]:
    sys.exit("the sheet's tabs are %s: the walk expects General, the interfaces', Others and Help" % TABS)


def heard_panel(name):
    # Orca ends a sentence with a full stop (and drops the last character of
    # a text it speaks as it is; the tables stay clear of that end).
    return tr(name) + " panel"


home = os.path.join(WORK, "home")
os.makedirs(os.path.join(home, ".config", "speech-dispatcher"))
os.makedirs(os.path.join(home, "speech-log"))
with open(os.path.join(home, ".asoundrc"), "w") as f:
    f.write("pcm.!default { type null }\n")  # no sound card: the dummy module plays into nothing
with open(os.path.join(home, ".config", "speech-dispatcher", "speechd.conf"), "w") as f:
    # The dummy module plays a recorded message through ALSA (its null
    # device); speech-dispatcher gives up at start when no audio opens.
    f.write('LogLevel 3\nLogDir "%s"\nDefaultModule dummy\nAddModule "dummy" "sd_dummy" "dummy.conf"\n'
            'AudioOutputMethod "alsa"\n' % os.path.join(home, "speech-log"))
# Orca and speech-dispatcher in a locale the system surely has (speech-
# dispatcher refuses to start in one it lacks); the editor in LANG.
environment = dict(os.environ, HOME=home, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8", LANGUAGE="")
editor_environment = dict(environment, LANG=LANG, LC_ALL=LANG, QT_QPA_PLATFORM="xcb")
debug_file = os.path.join(WORK, "orca-debug.out")
orca = subprocess.Popen(["orca", "--debug-file=" + debug_file], env=environment,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def spoken_so_far():
    try:
        with open(debug_file, encoding="utf-8", errors="replace") as f:
            return f.read().count("SPEECH OUTPUT:")
    except FileNotFoundError:
        return 0


deadline = time.monotonic() + 30
while spoken_so_far() == 0 and time.monotonic() < deadline and orca.poll() is None:
    time.sleep(0.2)  # "Screen reader on."
if spoken_so_far() == 0:
    print("Orca did not start speaking within 30 seconds")
    if os.path.exists(debug_file):
        print(open(debug_file, errors="replace").read()[-3000:])
    orca.kill()
    sys.exit(1)

folder = os.path.join(WORK, "editor")
os.makedirs(folder)
shutil.copy(EDITOR, os.path.join(folder, "velora-properties"))
options = os.path.join(folder, "options.ini")
shutil.copy(SAMPLE, options)
editor = subprocess.Popen([os.path.join(folder, "velora-properties")], env=editor_environment,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def press(*keys):
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=environment, check=True, timeout=10)
        time.sleep(0.6)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "120", text], env=environment, check=True, timeout=20)


def change_file():
    with open(options, "a", encoding="utf-8") as f:
        f.write("; changed by another program\n")


# Each step: what it is, what it does, and texts that must be among its
# utterances.
steps = [
    ("the sheet opens", lambda: None,
     [tr("Velora Properties") + " dialog", heard_panel("General"), heard_panel("Target Server"),
      tr("IP / domain_name:") + " text"]),
    ("Ctrl+Tab", lambda: press("ctrl+Tab"),
     [heard_panel(INTERFACES[0]), tr("Obtain an IP address automatically (DHCP)"), "radio button"]),
    ("Tab three times", lambda: press("Tab", "Tab", "Tab"),
     [tr("Use the following IP address (Static)"), tr("Enable following configuration"), "check box",
      heard_panel("Use the following IP address (Static)"), tr("IP address :") + " text"]),
    ("a bad address typed", lambda: (press("ctrl+a"), type_text("1.2.3.300")),
     ["notification " + tr("Expected an IPv4 address: four numbers from 0 to 255 separated by dots, like 192.168.1.10.")]),
] + [
    ("Ctrl+PageDown", lambda: press("ctrl+Next"),
     [heard_panel(tab), tr("Obtain an IP address automatically (DHCP)"), "radio button"]) for tab in INTERFACES[1:]
] + [
    ("Ctrl+PageDown", lambda: press("ctrl+Next"),
     [heard_panel("Others"), heard_panel("Start up program"), tr("Program0") + " text"]),
    ("Tab three times, to the Level list", lambda: press("Tab", "Tab", "Tab"),
     [heard_panel("Log level"), tr("Level") + " editable combo box"]),
    ("Alt+Down opens the list, Down, Return", lambda: press("alt+Down", "Down", "Return"),
     ["List with 4 items", "3."]),
    ("Ctrl+Tab to Help", lambda: press("ctrl+Tab"),
     [heard_panel("Help"), tr("Help:") + " " + tr("Save it and open it again to see if you haven't saved it")[:-3]]),
    ("another program changes options.ini", change_file,
     ["notification " + tr("options.ini was changed by another program.")]),
    ("Shift+Tab twice, to Dismiss", lambda: press("shift+Tab", "shift+Tab"),
     [tr("Dismiss") + " push button", tr("options.ini was changed by another program.")]),
    ("Space on Dismiss", lambda: press("space"),
     [tr("Save it and open it again to see if you haven't saved it")[:-3]]),
    ("another program changes it again", change_file,
     ["notification " + tr("options.ini was changed by another program.")]),
    ("Shift+Tab three times, to Reload", lambda: press("shift+Tab", "shift+Tab", "shift+Tab"),
     [tr("Reload") + " push button", tr("options.ini was changed by another program.")]),
    ("Space on Reload", lambda: press("space"),
     [tr("Save it and open it again to see if you haven't saved it")[:-3]]),
    ("Ctrl+Shift+Tab, back to the field last focused on Others", lambda: press("ctrl+shift+Tab"),
     [heard_panel("Others"), heard_panel("Log level"), tr("Level") + " editable combo box"]),
    ("Ctrl+PageUp", lambda: press("ctrl+Prior"),
     [heard_panel(INTERFACES[-1]), tr("Obtain an IP address automatically (DHCP)"), "radio button"]),
]

started = []
try:
    time.sleep(5)  # the sheet shows, Orca presents it
    for name, action, _ in steps:
        started.append(datetime.datetime.now())
        action()
        time.sleep(2.5)  # a quiet moment: Orca has spoken
    started.append(datetime.datetime.now())
    # Orca's debug file is written in blocks: a few more keys and their
    # debug output push the last step's utterances out to the file.
    for _ in range(3):
        press("shift")
    time.sleep(1)
finally:
    editor.terminate()
    try:
        editor.wait(timeout=5)
    except subprocess.TimeoutExpired:
        editor.kill()
    orca.terminate()  # Orca writes the rest of its debug file as it ends
    try:
        orca.wait(timeout=10)
    except subprocess.TimeoutExpired:
        orca.kill()

utterance = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d+) - SPEECH OUTPUT: '(.*)'\s*(\{.*)?$")
spoken = []
with open(debug_file, encoding="utf-8", errors="replace") as f:
    for line in f:
        m = utterance.match(line.rstrip("\n"))
        if m:
            h, mi, s, us, text = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5)
            at = datetime.datetime.combine(started[0].date(),
                                           datetime.time(int(h), int(mi), int(s), int(us[:6].ljust(6, "0"))))
            spoken.append((at, text.strip()))

failed = 0
for i, (name, _, wanted) in enumerate(steps):
    begin = started[i]
    end = started[i + 1]
    if i == 0:
        begin = datetime.datetime.min
    said = [text for at, text in spoken if begin <= at < end and text not in ("Screen reader on.",)]
    joined = " | ".join(said)
    missing = [w for w in wanted if w not in joined]
    print("%s %s" % ("ok  " if not missing else "FAIL", name))
    for text in said:
        print("       said: " + text)
    for w in missing:
        print("       not heard: " + w)
    failed += bool(missing)

if failed:
    print("%d of %d steps missed what must be heard (%s)" % (failed, len(steps), LANG))
    sys.exit(1)
print("every step heard as it must be (%s)" % LANG)
