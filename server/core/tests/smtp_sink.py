#!/usr/bin/env python3
"""A one-session SMTP sink on a loopback port for the report-mail tests.

Usage: smtp_sink.py TRANSCRIPT MODE   (MODE: accept | reject-auth)
Prints the port, serves one client, writes what it was told as JSON to TRANSCRIPT, exits.
Rejecting a login it echoes the credentials back, as careless servers do.
"""
import base64
import json
import socket
import sys

transcript_file, mode = sys.argv[1], sys.argv[2]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
listener.settimeout(20)
print(listener.getsockname()[1], flush=True)
record = {"helo": None, "user": None, "password": None, "from": None, "rcpt": [], "data": None}
try:
    conn, _ = listener.accept()
except socket.timeout:
    sys.exit(1)
conn.settimeout(20)
stream = conn.makefile("rb")


def send(line):
    conn.sendall(line.encode() + b"\r\n")


def read():
    line = stream.readline()
    if not line:
        raise EOFError
    return line.decode("utf-8", "replace").rstrip("\r\n")


def login(user, password):
    record["user"], record["password"] = user, password
    if mode == "reject-auth":
        send("535 5.7.8 Authentication failed for %s/%s" % (user, password))
    else:
        send("235 2.7.0 Authentication successful")


try:
    send("220 sink ready")
    while True:
        line = read()
        verb = line.split(" ", 1)[0].upper()
        arg = line[len(verb) + 1:]
        if verb in ("EHLO", "HELO"):
            record["helo"] = arg
            send("250-sink greets " + arg)
            send("250-AUTH PLAIN LOGIN")
            send("250 8BITMIME")
        elif verb == "AUTH":
            parts = arg.split(" ")
            if parts[0].upper() == "PLAIN":
                blob = parts[1] if len(parts) > 1 else (send("334 ") or read())
                _, user, password = base64.b64decode(blob).decode().split("\0")
                login(user, password)
            elif parts[0].upper() == "LOGIN":
                user = base64.b64decode(parts[1]).decode() if len(parts) > 1 else None
                if user is None:
                    send("334 VXNlcm5hbWU6")
                    user = base64.b64decode(read()).decode()
                send("334 UGFzc3dvcmQ6")
                login(user, base64.b64decode(read()).decode())
            else:
                send("504 unsupported")
        elif verb == "MAIL":
            record["from"] = arg
            send("250 OK")
        elif verb == "RCPT":
            record["rcpt"].append(arg)
            send("250 OK")
        elif verb == "DATA":
            send("354 go on")
            lines = []
            while True:
                l = read()
                if l == ".":
                    break
                lines.append(l[1:] if l.startswith("..") else l)
            record["data"] = lines
            send("250 queued")
        elif verb == "QUIT":
            send("221 bye")
            break
        else:
            send("250 OK")
except (EOFError, socket.timeout, ConnectionError):
    pass
with open(transcript_file, "w") as out:
    json.dump(record, out)
