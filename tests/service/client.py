#!/usr/bin/python3
"""A plain client of invalid.velora.Properties1 for the service test.

  client.py read                         the settings, one "key=value" a line (values as Python bytes)
  client.py save-string SECTION KEY VALUE
  client.py save-settings CHECK DIFF SECTION/KEY=VALUE...   (CHECK, DIFF: 0 or 1)
  client.py save-large SIZE              SaveString of server/uuid with a value of SIZE bytes
  client.py save-and-leave VALUE         SaveString of server/uuid, leaving the bus at once
  client.py hold SECONDS                 Watch(), then stays on the bus that long
  client.py introspect
  client.py call-with METHOD SIGNATURE   METHOD with one empty byte array per "ay" of SIGNATURE and false per "b"
  client.py save-empty-settings COUNT    SaveSettings of COUNT empty settings (section, key, value all empty)
  client.py flood COUNT IN_FLIGHT        COUNT Read calls, IN_FLIGHT of them unanswered at a time; prints
                                         how they were answered, "NAME COUNT" a line
  client.py timed-reads COUNT            COUNT Read calls one after another; prints "failed=N slowest=SECONDS"
  client.py timed-reads-while PID...     Read calls one after another while one of the processes runs;
                                         prints "failed=N slowest=SECONDS calls=N"

Arguments take Python escapes (\\r, \\n, \\x00). A D-Bus error is printed
as "ERROR NAME: MESSAGE" and exits with 1.
"""
import re
import sys
import time

import dbus

NAME = "invalid.velora.Properties1"
PATH = "/invalid/velora/Properties1"
TIMEOUT = 120


def arg(text):
    return text.encode("utf-8").decode("unicode_escape").encode("latin-1")


def ay(data):
    return dbus.ByteArray(data)


class Service:
    """Calls the interface at the service's well-known name, as the program's
    own client does: each call goes to whoever holds the name then (or starts
    it), where a proxy of dbus-python would stay with the instance that held
    it when the proxy was made, and be refused once that one let it go."""

    def __init__(self, bus):
        self.bus = bus

    def __getattr__(self, method):
        def call(*args, signature=None, timeout=TIMEOUT, byte_arrays=False):
            return self.bus.call_blocking(NAME, PATH, NAME, method, signature, args, timeout=timeout,
                                          byte_arrays=byte_arrays)
        return call


def flood(count, in_flight):
    """Read calls sent as fast as their answers come, in_flight at a time."""
    import dbus.mainloop.glib
    from gi.repository import GLib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    loop = GLib.MainLoop()
    state = {"sent": 0, "answered": 0}
    answers = {}

    def send():
        call = dbus.lowlevel.MethodCallMessage(NAME, PATH, NAME, "Read")
        state["sent"] += 1
        bus.send_message_with_reply(call, Answer(), TIMEOUT)

    class Answer:
        def __call__(self, message):
            name = message.get_error_name() if isinstance(message, dbus.lowlevel.ErrorMessage) else "answered"
            answers[name] = answers.get(name, 0) + 1
            state["answered"] += 1
            if state["sent"] < count:
                send()
            elif state["answered"] == count:
                loop.quit()

    for _ in range(min(count, in_flight)):
        send()
    loop.run()
    for name, n in sorted(answers.items()):
        print(name, n)
    return 0


def main():
    command, words = sys.argv[1], sys.argv[2:]
    if command == "flood":
        return flood(int(words[0]), int(words[1]))
    bus = dbus.SystemBus()
    if command == "save-and-leave":
        call = dbus.lowlevel.MethodCallMessage(NAME, PATH, NAME, "SaveString")
        call.append(ay(b"server"), ay(b"uuid"), ay(arg(words[0])), signature="ayayay")
        bus.send_message(call)
        bus.flush()
        bus.close()
        return 0
    proxy = Service(bus)
    try:
        if command == "read":
            for key, value in sorted(proxy.Read(timeout=TIMEOUT, byte_arrays=True).items()):
                print(f"{key}={bytes(value)!r}")
        elif command == "save-string":
            section, key, value = (arg(w) for w in words)
            proxy.SaveString(ay(section), ay(key), ay(value), signature="ayayay", timeout=TIMEOUT)
            print("saved")
        elif command == "save-settings":
            check, diff = words[0] == "1", words[1] == "1"
            settings = []
            for word in words[2:]:
                name, value = word.split("=", 1)
                section, key = name.split("/", 1)
                settings.append(dbus.Struct((ay(arg(section)), ay(arg(key)), ay(arg(value))), signature="ayayay"))
            changed, names, text = proxy.SaveSettings(
                dbus.Array(settings, signature="(ayayay)"), check, diff, signature="a(ayayay)bb",
                timeout=TIMEOUT, byte_arrays=True)
            print(f"changed={bool(changed)}")
            print("changed_settings=" + ",".join(bytes(n).decode() for n in names))
            sys.stdout.write(bytes(text).decode("latin-1"))
        elif command == "save-large":
            proxy.SaveString(ay(b"server"), ay(b"uuid"), ay(b"u" * int(words[0])), signature="ayayay",
                             timeout=TIMEOUT)
            print("saved")
        elif command == "hold":
            proxy.Watch(timeout=TIMEOUT)
            print("holding", flush=True)
            time.sleep(float(words[0]))
        elif command == "save-empty-settings":
            # One empty setting repeated: the message is as large as the
            # count makes it, the client holds one setting.
            empty = dbus.Struct((ay(b""), ay(b""), ay(b"")), signature="ayayay")
            proxy.SaveSettings(dbus.Array([empty] * int(words[0]), signature="(ayayay)"), False, False,
                               signature="a(ayayay)bb", timeout=TIMEOUT)
            print("saved")
        elif command in ("timed-reads", "timed-reads-while"):
            def runs(pid):
                try:
                    with open(f"/proc/{pid}/stat") as stat:
                        return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
                except OSError:
                    return False

            def calls():
                if command == "timed-reads":
                    yield from range(int(words[0]))
                else:
                    while any(runs(pid) for pid in words):
                        yield None

            failed, slowest, made = 0, 0.0, 0
            for _ in calls():
                made += 1
                start = time.monotonic()
                try:
                    proxy.Read(timeout=TIMEOUT, byte_arrays=True)
                except dbus.exceptions.DBusException as error:
                    failed += 1
                    print(f"ERROR {error.get_dbus_name()}: {error.get_dbus_message()}", file=sys.stderr)
                slowest = max(slowest, time.monotonic() - start)
            print(f"failed={failed} slowest={slowest:.3f}" + (f" calls={made}" if command != "timed-reads" else ""))
        elif command == "call-with":
            method, signature = words[0], words[1]
            args = [ay(b"") if code == "ay" else False for code in re.findall(r"ay|b", signature)]
            getattr(proxy, method)(*args, signature=signature, timeout=TIMEOUT)
            print("answered")
        elif command == "introspect":
            print(bus.get_object(NAME, PATH, introspect=False).Introspect(
                dbus_interface="org.freedesktop.DBus.Introspectable"))
        else:
            print(f"unknown command {command}", file=sys.stderr)
            return 2
    except dbus.exceptions.DBusException as error:
        print(f"ERROR {error.get_dbus_name()}: {error.get_dbus_message()}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
