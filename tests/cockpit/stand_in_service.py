#!/usr/bin/python3
"""A stand-in for the settings service on a test's own system bus, for the
Cockpit page's test where the packaged service is not installed.

    stand_in_service.py VELORA_OPTIONS FILE [GROUP]

It keeps the service's interface (invalid.velora.Properties1: Read,
SaveSettings, SaveString, Watch, Unwatch, the signal Changed, the errors
and their "REASON: FILE" messages). It does the work with the tree's own
velora-options on FILE, and it lets root and the members of velora-config
read and save (GROUP, velora-config unless given) where the real service
asks polkit. Changed() is sent when
the file is replaced (a new inode or time), whoever replaced it.
"""

import grp
import importlib.util
import os
import pwd
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "invalid.velora.Properties1"
PATH = "/invalid/velora/Properties1"
ERROR = "invalid.velora.Properties1.Error."
TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def known_keys():
    """The key table's names (options/keys.json), read as the page's own
    data is made (cockpit/make-page-data.py)."""
    spec = importlib.util.spec_from_file_location("make_page_data", os.path.join(TREE, "cockpit", "make-page-data.py"))
    maker = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(maker)
    return [row["name"] for row in maker.key_table(os.path.join(TREE, maker.KEY_TABLE))["rows"]]


KEYS = known_keys()


class Failure(dbus.DBusException):
    def __init__(self, kind, message):
        super().__init__(message, name=ERROR + kind)


def read_values(path):
    """The known keys' first values, trimmed of spaces, as the store reads them."""
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError as e:
        raise Failure("Open", f"{e.strerror}: {path}")
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    values, section = {}, None
    for line in text.replace(b"\r\n", b"\n").split(b"\n"):
        stripped = line.strip(b" \t")
        if stripped.startswith(b";") or not stripped:
            continue
        if stripped.startswith(b"[") and b"]" in stripped:
            section = stripped[1:stripped.index(b"]")].strip(b" ").decode("latin-1")
            continue
        if section is not None and b"=" in line:
            key, value = line.split(b"=", 1)
            name = section + "/" + key.strip(b" ").decode("latin-1")
            if name in KEYS and name not in values:
                values[name] = value.strip(b" ")
    return values


class Service(dbus.service.Object):
    def __init__(self, bus, tool, path, group):
        super().__init__(bus, PATH)
        self.bus, self.tool, self.path, self.group = bus, tool, path, group
        self.seen = self.identity()
        GLib.timeout_add(100, self.poll)

    def identity(self):
        try:
            st = os.stat(self.path)
            return (st.st_ino, st.st_mtime_ns, st.st_ctime_ns)
        except OSError:
            return None

    def poll(self):
        now = self.identity()
        if now != self.seen:
            self.seen = now
            self.Changed()
        return True

    def authorize(self, sender):
        uid = int(self.bus.get_unix_user(sender))
        if uid == 0:
            return
        user = pwd.getpwuid(uid).pw_name
        group = grp.getgrnam(self.group)
        if user in group.gr_mem or pwd.getpwuid(uid).pw_gid == group.gr_gid:
            return
        raise Failure("NotAuthorized", f"Not authorized: {self.path}")

    @dbus.service.method(NAME, in_signature="", out_signature="a{say}", sender_keyword="sender")
    def Read(self, sender=None):
        self.authorize(sender)
        return dbus.Dictionary({k: dbus.ByteArray(v) for k, v in read_values(self.path).items()}, signature="say")

    def run_set(self, pairs, check, diff):
        args = [self.tool, "--file", self.path] + (["--check"] if check else []) + (["--diff"] if diff else [])
        body = b"".join(bytes(s) + b"/" + bytes(k) + b"=" + bytes(v) + b"\n" for s, k, v in pairs)
        done = subprocess.run(args + ["--stdin", "set"], input=body, capture_output=True)
        if done.returncode != 0:
            line = done.stderr.decode("utf-8", "replace").strip().splitlines()[-1]
            line = line.removeprefix("velora-options: ")
            for word, kind in (("Open ERROR: ", "Open"), ("Write ERROR: ", "Write"), ("Save ERROR: ", "Save")):
                if line.startswith(word):
                    raise Failure(kind, line[len(word):])
            raise Failure("Save", line)
        return done.stdout

    @dbus.service.method(NAME, in_signature="a(ayayay)bb", out_signature="baayay", sender_keyword="sender")
    def SaveSettings(self, settings, check, diff, sender=None):
        self.authorize(sender)
        before = read_values(self.path)
        out = self.run_set(settings, check, diff)
        changed = [bytes(s) + b"/" + bytes(k) for s, k, v in settings
                   if before.get((bytes(s) + b"/" + bytes(k)).decode("latin-1")) != bytes(v)]
        return (bool(changed), dbus.Array([dbus.ByteArray(c) for c in changed], signature="ay"),
                dbus.ByteArray(out if diff else b""))

    @dbus.service.method(NAME, in_signature="ayayay", out_signature="b", sender_keyword="sender")
    def SaveString(self, section, key, value, sender=None):
        self.authorize(sender)
        name = (bytes(section) + b"/" + bytes(key)).decode("latin-1")
        changed = read_values(self.path).get(name) != bytes(value)
        self.run_set([(section, key, value)], False, False)
        return changed

    @dbus.service.method(NAME, in_signature="", out_signature="", sender_keyword="sender")
    def Watch(self, sender=None):
        self.authorize(sender)

    @dbus.service.method(NAME, in_signature="", out_signature="")
    def Unwatch(self):
        pass

    @dbus.service.signal(NAME, signature="")
    def Changed(self):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Service(bus, sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "velora-config")
    print("stand-in service on the bus as", name.get_name(), flush=True)
    GLib.MainLoop().run()
    del service


if __name__ == "__main__":
    main()
