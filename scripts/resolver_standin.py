#!/usr/bin/env python3
"""A system resolver of our own and a listener where it sends every name, for
scripts/test-under-resolver (which runs it in a private network namespace).

    resolver_standin.py MODE LOG READY

MODE     answer    every A question is answered with 127.0.0.2 (AAAA and the rest: no records)
         silent    no question is ever answered, as a resolver behind a network that drops everything
         noname    every question is answered "no such name", at once
LOG      each question and each connection, one line each:
             question <seconds since start> <type> <name>
             connection <seconds since start> port=<port> <first request line, or the TLS server name>
READY    written once the name server and every listener are up

The listener holds 127.0.0.2 on ports 1-1023 and the usual alternative web ports; every
connection is read for up to a second (an HTTP request line and Host, or a TLS server name),
noted and closed without an answer.
"""
import os
import selectors
import socket
import struct
import sys
import time

NAME_SERVER = ("127.0.0.53", 53)
TARGET = "127.0.0.2"
PORTS = list(range(1, 1024)) + [3000, 5000, 8000, 8008, 8080, 8443, 8888, 9000]
TYPES = {1: "A", 28: "AAAA", 5: "CNAME", 12: "PTR", 15: "MX", 16: "TXT", 33: "SRV", 65: "HTTPS"}

mode, log_path, ready_path = sys.argv[1], sys.argv[2], sys.argv[3]
if mode not in ("answer", "silent", "noname"):
    sys.exit("mode must be answer, silent or noname")
start = time.monotonic()
log = open(log_path, "a", buffering=1)


def note(line):
    log.write("%s %.3f %s\n" % (line[0], time.monotonic() - start, line[1]))


def read_name(data, at):
    labels = []
    while at < len(data):
        n = data[at]
        if n == 0:
            return ".".join(labels), at + 1
        if n & 0xC0:
            return ".".join(labels) + ".<ptr>", at + 2
        labels.append(data[at + 1:at + 1 + n].decode("ascii", "replace"))
        at += 1 + n
    return ".".join(labels), at


def answer(query):
    if len(query) < 12:
        return None, "short datagram"
    qid, flags, qd = struct.unpack("!HHH", query[:6])
    if flags & 0x8000 or qd != 1:
        return None, "not a query"
    name, end = read_name(query, 12)
    if end + 4 > len(query):
        return None, "cut question"
    qtype, qclass = struct.unpack("!HH", query[end:end + 4])
    question = query[12:end + 4]
    described = "%s %s" % (TYPES.get(qtype, str(qtype)), name.lower())
    if mode == "silent":
        return None, described
    rd = flags & 0x0100
    if mode == "noname":
        return struct.pack("!HHHHHH", qid, 0x8083 | rd, 1, 0, 0, 0) + question, described
    records = b""
    count = 0
    if qtype == 1 and qclass == 1:
        records = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(TARGET)
        count = 1
    return struct.pack("!HHHHHH", qid, 0x8080 | rd, 1, count, 0, 0) + question + records, described


def tls_server_name(data):
    # A ClientHello: record header (5), handshake header (4), version (2), random (32), session id,
    # cipher suites, compression methods, extensions; the server name is extension 0.
    try:
        if data[0] != 0x16 or data[5] != 0x01:
            return None
        at = 5 + 4 + 2 + 32
        at += 1 + data[at]
        at += 2 + struct.unpack("!H", data[at:at + 2])[0]
        at += 1 + data[at]
        end = at + 2 + struct.unpack("!H", data[at:at + 2])[0]
        at += 2
        while at + 4 <= end:
            kind, size = struct.unpack("!HH", data[at:at + 4])
            if kind == 0:
                n = struct.unpack("!H", data[at + 7:at + 9])[0]
                return data[at + 9:at + 9 + n].decode("ascii", "replace")
            at += 4 + size
    except (IndexError, struct.error):
        pass
    return "?"


def describe(data):
    if not data:
        return "nothing sent"
    name = tls_server_name(data)
    if name is not None:
        return "TLS server name %s" % name
    text = data.decode("latin-1")
    lines = text.split("\r\n")
    host = next((l for l in lines[1:] if l.lower().startswith("host:")), "no Host header")
    return "%r %s" % (lines[0][:200], host)


selector = selectors.DefaultSelector()
dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
dns.bind(NAME_SERVER)
selector.register(dns, selectors.EVENT_READ, ("dns", None))
bound = []
for port in PORTS:
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind((TARGET, port))
    except OSError as e:
        note(("note", "port %d not held: %s" % (port, e)))
        s.close()
        continue
    s.listen(16)
    s.setblocking(False)
    selector.register(s, selectors.EVENT_READ, ("listen", port))
    bound.append(s)
open(ready_path, "w").write("%d listeners\n" % len(bound))

pending = {}  # connection -> (port, deadline, bytes so far)
while True:
    now = time.monotonic()
    for conn, (port, deadline, data) in list(pending.items()):
        if now >= deadline:
            note(("connection", "port=%d %s" % (port, describe(data))))
            selector.unregister(conn)
            conn.close()
            del pending[conn]
    for key, _ in selector.select(timeout=0.2):
        kind, port = key.data
        if kind == "dns":
            query, peer = dns.recvfrom(4096)
            reply, described = answer(query)
            note(("question", described))
            if reply:
                dns.sendto(reply, peer)
        elif kind == "listen":
            try:
                conn, _ = key.fileobj.accept()
            except BlockingIOError:
                continue
            conn.setblocking(False)
            pending[conn] = (port, time.monotonic() + 1.0, b"")
            selector.register(conn, selectors.EVENT_READ, ("conn", port))
        else:
            conn = key.fileobj
            port, deadline, data = pending[conn]
            try:
                chunk = conn.recv(4096)
            except OSError:
                chunk = b""
            data += chunk
            if not chunk or b"\r\n\r\n" in data or len(data) >= 2048:
                note(("connection", "port=%d %s" % (port, describe(data))))
                selector.unregister(conn)
                conn.close()
                del pending[conn]
            else:
                pending[conn] = (port, deadline, data)
