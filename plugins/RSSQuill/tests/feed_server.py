#!/usr/bin/env python3
"""A scripted feed server for the RSS/HTTP source's tests, on a free loopback port.

Prints its port on the first line of stdout, then serves until stdin closes or it is
killed. Fixed paths serve the bodies the tests need; /__set replaces or adds a path's
answer; /__headers gives the headers of the last request to a path (one "Name: value"
line each, in the order received); /__count gives how many requests a path had;
/__request gives the method, query and body length of the last request to a path;
/__events lists "start <path>" and "end <path>" lines of the answers in the order they
happened, /__inflight the most answers that were under way at once. A route with the
header "X-Expect-Authorization" answers 401 unless the request's Authorization equals
it; one with "X-Expect-Query" answers 401 unless the query equals it. /trickle answers
with a body of one byte every half second that never ends.
With --cert and --key it speaks TLS only.
"""
import argparse
import gzip
import http.server
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
ROUTES = {}
HEADERS = {}
COUNTS = {}
REQUESTS = {}
EVENTS = []
INFLIGHT = [0, 0]  # now, most
STOP = threading.Event()


def route(path, status=200, reason=None, ctype=None, body=b"", headers=None, delay=0.0):
    ROUTES[path] = dict(status=status, reason=reason, ctype=ctype, body=body, headers=headers or [], delay=delay)


XML = b'<feed><item id="1" title="First">alpha</item><item id="2" title="Second">beta</item></feed>'
JSON = '{"game":{"home":"Lions","score":21,"note":"Zürich"}}'.encode("utf-8")
CSV = b"id,name,score\r\nA,Lions,12\r\nB,Bears,7\r\n"
route("/xml", ctype="application/xml", body=XML)
route("/json", ctype="application/json; charset=utf-8", body=JSON)
route("/csv", ctype="text/csv; charset=utf-8", body=CSV)
route("/csvbom", ctype="text/csv; charset=utf-8", body=b"\xef\xbb\xbf" + CSV)
route("/utf16be", ctype="text/plain; charset=utf-16BE", body="\ufeffid,name\r\nA,Äpfel\r\n".encode("utf-16-be"))
route("/iso", ctype="text/plain; charset=iso-8859-9", body="id,name\r\nA,İş\r\n".encode("iso-8859-9"))
route("/gzip", ctype="application/xml", body=gzip.compress(XML), headers=[("Content-Encoding", "gzip")])
route("/GZIP", ctype="application/xml", body=gzip.compress(XML), headers=[("Content-Encoding", "GZIP")])
route("/304", status=304, reason="Not Modified Here")
route("/404", status=404, reason="Nothing Here")
route("/hang", ctype="application/xml", body=XML, delay=30.0)
route("/big", ctype="text/plain", body=b"x" * (2 << 20))
route("/bomb", ctype="application/xml", body=gzip.compress(b"<a>" + b" " * (64 << 20) + b"</a>"),
      headers=[("Content-Encoding", "gzip")])
route("/slow", ctype="application/xml", body=XML, delay=1.5)
route("/redirect-file", status=302, reason="Found", headers=[("Location", "file:///etc/hostname")])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, reason, ctype, body, headers):
        self.send_response(status, reason)
        if ctype:
            self.send_header("Content-Type", ctype)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304) and self.command != "HEAD":
            self.wfile.write(body)

    def control(self, url):
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        one = lambda k, d="": query.get(k, [d])[0]
        if url.path == "/__set":
            extra = []
            for item in query.get("header", []):
                name, _, value = item.partition(":")
                extra.append((name.strip(), value.strip()))
            body = one("body").encode("utf-8")
            if one("gzip") == "1":
                body = gzip.compress(body)
            with LOCK:
                route(one("path"), int(one("status", "200")), one("reason") or None, one("type") or None, body, extra,
                      float(one("delay", "0")))
            return self.answer(200, "OK", "text/plain", b"ok", [])
        if url.path == "/__headers":
            with LOCK:
                lines = HEADERS.get(one("path"), [])
            return self.answer(200, "OK", "text/plain", "".join(f"{n}: {v}\n" for n, v in lines).encode("utf-8"), [])
        if url.path == "/__request":
            with LOCK:
                r = REQUESTS.get(one("path"), ("", "", 0))
            return self.answer(200, "OK", "text/plain", f"{r[0]} {r[1]} {r[2]}".encode("utf-8"), [])
        if url.path == "/__events":
            with LOCK:
                text = "".join(line + "\n" for line in EVENTS)
            return self.answer(200, "OK", "text/plain", text.encode("utf-8"), [])
        if url.path == "/__inflight":
            with LOCK:
                most = INFLIGHT[1]
            return self.answer(200, "OK", "text/plain", str(most).encode(), [])
        if url.path == "/__count":
            with LOCK:
                count = COUNTS.get(one("path"), 0)
            return self.answer(200, "OK", "text/plain", str(count).encode(), [])
        return self.answer(404, "Not Found", "text/plain", b"", [])

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/__"):
            return self.control(url)
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        with LOCK:
            HEADERS[url.path] = list(self.headers.items())
            COUNTS[url.path] = COUNTS.get(url.path, 0) + 1
            REQUESTS[url.path] = (self.command, url.query, length)
            r = ROUTES.get(url.path)
        if url.path == "/trickle":
            return self.trickle()
        if r is None:
            return self.answer(404, "Not Found", "text/plain", b"", [])
        wanted = dict(r["headers"])
        if url.path == "/basic" or r["status"] == 401:
            if self.headers.get("Authorization") != wanted.get("X-Expect-Authorization"):
                return self.answer(401, "Unauthorized", "text/plain", b"", [("WWW-Authenticate", 'Basic realm="feed"')])
            return self.answer(200, "OK", r["ctype"], r["body"], [])
        if "X-Expect-Authorization" in wanted and self.headers.get("Authorization") != wanted["X-Expect-Authorization"]:
            return self.answer(401, "Unauthorized", "text/plain", b"", [])
        if "X-Expect-Query" in wanted and url.query != wanted["X-Expect-Query"]:
            return self.answer(401, "Unauthorized", "text/plain", b"", [])
        with LOCK:
            EVENTS.append("start " + url.path)
            INFLIGHT[0] += 1
            INFLIGHT[1] = max(INFLIGHT[1], INFLIGHT[0])
        try:
            if r["delay"] > 0:
                STOP.wait(r["delay"])
            self.answer(r["status"], r["reason"], r["ctype"], r["body"], r["headers"])
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            with LOCK:
                EVENTS.append("end " + url.path)
                INFLIGHT[0] -= 1

    do_POST = do_GET

    def trickle(self):
        try:
            self.send_response(200, "OK")
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            while not STOP.wait(0.5):
                self.wfile.write(b" ")
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate or give up are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()
    finally:
        STOP.set()
        server.shutdown()


if __name__ == "__main__":
    main()
