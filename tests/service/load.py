#!/usr/bin/python3
"""Loads the settings service the way a hostile caller can, on the system bus,
and measures what that does to other callers.

  load.py triples COUNT          one SaveSettings of COUNT empty (ay,ay,ay)
                                 triples; prints the reply and its time
  load.py flood PROCESSES CALLS SECONDS
                                 PROCESSES connections, each sending CALLS
                                 Read calls at once and reading the answers
                                 for at most SECONDS; prints how many came
                                 back and how
  load.py calls SECONDS          Read calls one after the other for SECONDS;
                                 prints answered, refused, the slowest

The messages are built by hand (the D-Bus wire format, little-endian): a
million structures are beyond what dbus-python builds in useful time.
"""
import os
import select
import socket
import struct
import sys
import threading
import time

NAME = b"invalid.velora.Properties1"
PATH = b"/invalid/velora/Properties1"
BUS = "/run/dbus/system_bus_socket"


def pad(data, align):
    return data + b"\0" * (-len(data) % align)


def field(code, signature, value):
    """One header field (code, variant) at an 8-aligned offset."""
    out = struct.pack("<B", code) + struct.pack("<B", len(signature)) + signature + b"\0"
    if signature in (b"s", b"o"):
        out = pad(out, 4) + struct.pack("<I", len(value)) + value + b"\0"
    elif signature == b"g":
        out += struct.pack("<B", len(value)) + value + b"\0"
    return out


def message(serial, destination, path, interface, member, signature=b"", body=b""):
    fields = [field(1, b"o", path), field(3, b"s", member), field(2, b"s", interface),
              field(6, b"s", destination)]
    if signature:
        fields.append(field(8, b"g", signature))
    array = b""
    for f in fields:
        array = pad(array, 8) + f
    header = struct.pack("<cBBBII", b"l", 1, 0, 1, len(body), serial) + struct.pack("<I", len(array)) + array
    return pad(header, 8) + body


class Connection:
    def __init__(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(BUS)
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        reply = self.sock.recv(4096)
        if not reply.startswith(b"OK"):
            raise RuntimeError(f"the bus refused the authentication: {reply!r}")
        self.sock.sendall(b"BEGIN\r\n")
        self.buffer = b""
        self.serial = 1
        self.call(b"org.freedesktop.DBus", b"/org/freedesktop/DBus", b"org.freedesktop.DBus", b"Hello")

    def send(self, destination, path, interface, member, signature=b"", body=b""):
        self.serial += 1
        self.sock.sendall(message(self.serial, destination, path, interface, member, signature, body))
        return self.serial

    def receive(self):
        """The next message: (type, reply serial, error name)."""
        while True:
            if len(self.buffer) >= 16:
                body_length, = struct.unpack_from("<I", self.buffer, 4)
                fields_length, = struct.unpack_from("<I", self.buffer, 12)
                total = 16 + fields_length + (-fields_length % 8) + body_length
                if len(self.buffer) >= total:
                    raw, self.buffer = self.buffer[:total], self.buffer[total:]
                    return parse(raw, fields_length)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("the bus closed the connection")
            self.buffer += chunk

    def wait(self, serial):
        while True:
            kind, reply_to, error = self.receive()
            if kind in (2, 3) and reply_to == serial:
                return error

    def call(self, *args):
        return self.wait(self.send(*args))


def parse(raw, fields_length):
    kind = raw[1]
    reply_to, error = None, None
    offset, end = 16, 16 + fields_length
    while offset < end:
        offset += -offset % 8
        code, length = raw[offset], raw[offset + 1]
        signature = raw[offset + 2:offset + 2 + length]
        offset += 3 + length
        if signature == b"u":
            offset += -offset % 4
            value, = struct.unpack_from("<I", raw, offset)
            offset += 4
            if code == 5:
                reply_to = value
        elif signature in (b"s", b"o"):
            offset += -offset % 4
            size, = struct.unpack_from("<I", raw, offset)
            value = raw[offset + 4:offset + 4 + size]
            offset += 5 + size
            if code == 4:
                error = value.decode()
        elif signature == b"g":
            size = raw[offset]
            offset += 2 + size
        else:
            raise RuntimeError(f"unexpected header field type {signature!r}")
    return kind, reply_to, error


def triples(count):
    # a(ayayay) of empty arrays: the array's length, then 8-aligned structures
    # of three zero lengths (12 bytes, 16 with the padding between them); and
    # the two booleans.
    elements = b"\0" * 12
    items = (elements + b"\0" * 4) * (count - 1) + elements if count else b""
    body = struct.pack("<I", len(items)) + b"\0" * 4 + items
    body = pad(body, 4) + struct.pack("<II", 0, 0)
    connection = Connection()
    start = time.monotonic()
    error = connection.call(NAME, PATH, NAME, b"SaveSettings", b"a(ayayay)bb", body)
    print(f"triples {count}: {error or 'accepted'} after {time.monotonic() - start:.2f} s ({len(body)} bytes)")


def flood(processes, calls, seconds):
    children = []
    for _ in range(processes):
        pid = os.fork()
        if pid == 0:
            connection = Connection()
            outcome = {}
            # Answers are read while the calls go out: the bus stops reading
            # from a connection that does not take its replies.
            def read():
                deadline = time.monotonic() + seconds
                while sum(outcome.values()) < calls and time.monotonic() < deadline:
                    if not connection.buffer and not select.select([connection.sock], [], [], 1)[0]:
                        continue
                    kind, _, error = connection.receive()
                    if kind in (2, 3):
                        word = error or "answered"
                        outcome[word] = outcome.get(word, 0) + 1
            reader = threading.Thread(target=read)
            reader.start()
            for _ in range(calls):
                connection.send(NAME, PATH, NAME, b"Read")
            reader.join()
            left = calls - sum(outcome.values())
            if left:
                outcome[f"unanswered after {seconds:g} s"] = left
            print("flood connection: " + ", ".join(f"{n} {e}" for e, n in sorted(outcome.items())), flush=True)
            os._exit(0)
        children.append(pid)
    for pid in children:
        os.waitpid(pid, 0)


def calls(seconds):
    connection = Connection()
    answered, refused, slowest = 0, {}, 0.0
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        start = time.monotonic()
        error = connection.call(NAME, PATH, NAME, b"Read")
        slowest = max(slowest, time.monotonic() - start)
        if error:
            refused[error] = refused.get(error, 0) + 1
        else:
            answered += 1
    said = ", ".join(f"{n} {e}" for e, n in sorted(refused.items())) or "none"
    print(f"calls: {answered} answered, refused: {said}, slowest {slowest:.3f} s")


def main():
    command, words = sys.argv[1], sys.argv[2:]
    if command == "triples":
        triples(int(words[0]))
    elif command == "flood":
        flood(int(words[0]), int(words[1]), float(words[2]))
    elif command == "calls":
        calls(float(words[0]))
    else:
        print(f"unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
