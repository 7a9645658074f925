#!/usr/bin/env python3
"""A fake STATS file service on 127.0.0.1 for the scores source's tests.

Usage: fake_stats_service.py FOLDER USER PASSWORD
Serves the files of FOLDER at /<name> (names percent-decoded) with Basic authentication
and prints its port on the first line. FOLDER/control.json, read on every request, scripts
answers per name: {"status": {"name": 500}, "stall": ["name"], "huge": ["name"],
"redirect": {"name": "http://..."}}. Every request is appended to FOLDER/requests.log as
"<path> <auth ok 1|0> <authorization header>".
"""
import base64
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER, USER, PASSWORD = sys.argv[1], sys.argv[2], sys.argv[3]
LOG_LOCK = threading.Lock()
EXPECTED = "Basic " + base64.b64encode((USER + ":" + PASSWORD).encode("cp1252")).decode("ascii")


def control():
    try:
        with open(os.path.join(FOLDER, "control.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        auth = self.headers.get("Authorization", "")
        ok = auth == EXPECTED
        with LOG_LOCK:
            with open(os.path.join(FOLDER, "requests.log"), "a", encoding="utf-8") as f:
                f.write("%s %d %s\n" % (self.path, 1 if ok else 0, auth))
        path = self.path[len("/feed/"):] if self.path.startswith("/feed/") else self.path.lstrip("/")
        name = urllib.parse.unquote(path, encoding="utf-8", errors="replace")
        c = control()
        if not ok:
            return self.reply(401, b"no")
        if name in c.get("redirect", {}):
            self.send_response(302)
            self.send_header("Location", c["redirect"][name])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if name in c.get("status", {}):
            return self.reply(int(c["status"][name]), b"<error/>")
        if name in c.get("stall", []):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"<")
            self.wfile.flush()
            time.sleep(20)
            return
        if name in c.get("huge", []):
            size = 65 * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b" " * (1024 * 1024)
            try:
                for _ in range(65):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        path = os.path.join(FOLDER, "files", name)
        if "/" in name or not os.path.isfile(path):
            return self.reply(404, b"missing")
        with open(path, "rb") as f:
            self.reply(200, f.read())

    def reply(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
try:
    server.serve_forever(poll_interval=0.1)
except KeyboardInterrupt:
    pass
