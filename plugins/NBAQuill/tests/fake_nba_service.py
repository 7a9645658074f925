#!/usr/bin/env python3
"""A fake NBA statistics REST service over HTTPS on 127.0.0.1 for the NBA source's tests.

Usage: fake_nba_service.py FOLDER CERT KEY
Prints its port on the first line. FOLDER/routes.json, read on every request, maps a
decoded path ("/leagues/00/seasons/2025/teams") or a path with its offset
("/leagues/00/seasons/2025/persons@200") to {"status": 200, "body": "...", "delay": s}.
Unknown paths answer 404. Every request is appended to FOLDER/requests.log as one JSON
line {"path": ..., "query": {...}, "key": <x-api-key header>}. It ends when its parent does.
"""
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]
LOG_LOCK = threading.Lock()


def routes():
    try:
        with open(os.path.join(FOLDER, "routes.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path)
        query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        with LOG_LOCK:
            with open(os.path.join(FOLDER, "requests.log"), "a", encoding="utf-8") as f:
                f.write(json.dumps({"path": path, "rawpath": parsed.path, "query": query,
                                    "key": self.headers.get("x-api-key", "").encode("latin-1").decode("utf-8", "replace")}) + "\n")
        r = routes()
        route = r.get(path + "@" + query.get("offset", ""), r.get(path))
        if route is None:
            return self.reply(404, b"<error/>")
        if route.get("delay"):
            time.sleep(float(route["delay"]))
        self.reply(int(route.get("status", 200)), route.get("body", "").encode("utf-8"))

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def exit_with_parent(parent):
    # A test that crashed must not leave the service behind: it would hold the test's
    # output open, and the test run would wait for it until its time-out.
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=exit_with_parent, args=(os.getppid(),), daemon=True).start()
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
