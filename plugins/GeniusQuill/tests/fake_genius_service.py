#!/usr/bin/env python3
"""A fake of the Genius REST and live-stream service for the GeniusQuill tests.

Prints its loopback port on the first line of stdout and serves until stdin closes.
REST: /v1/basketball/leagues and /v1/basketball/stream/matches (XML, some fields missing).
Stream: /v2/basketball/read/<id> checks the x-api-key header (401 otherwise) and writes
what /__feed?data=... sends to every open stream; /__end ends them; /__last gives the
types and key header of the last stream request; /v2/basketball/read/redirect answers a
redirect to an http URL.
"""
import http.server
import os
import queue
import sys
import threading
import urllib.parse

KEY = sys.argv[1] if len(sys.argv) > 1 else "secret"
LOCK = threading.Lock()
STREAMS = []
LAST = {"types": "", "key": ""}

LEAGUES = (b"<response><data><leagueId>7</leagueId><leagueName>Test League</leagueName><sport>basketball</sport>"
           b"</data><data><leagueName>No Id</leagueName></data></response>")
MATCHES = (b"<response><data><matchId>101</matchId><competitors><competitorName>Lions</competitorName></competitors>"
           b"<competitors><competitorName>Bears</competitorName></competitors><competitionName>Cup</competitionName>"
           b"</data><data><matchId>102</matchId><matchName>Only a name</matchName></data></response>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="application/xml"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/v1/basketball/leagues":
            return self.reply(200 if q.get("ak") == [KEY] else 401, LEAGUES)
        if url.path == "/v1/basketball/stream/matches":
            return self.reply(200 if q.get("ak") == [KEY] else 401, MATCHES)
        if url.path == "/v2/basketball/read/redirect":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/v2/basketball/read/1" % self.server.server_port)
            self.send_header("Content-Length", "0")
            return self.end_headers()
        if url.path.startswith("/v2/basketball/read/"):
            with LOCK:
                LAST["types"] = q.get("types", [""])[0]
                LAST["key"] = self.headers.get("x-api-key", "")
            if self.headers.get("x-api-key") != KEY:
                return self.reply(401, b'{"message":{"error":"bad key"}}\n', "application/json")
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            self.wfile.flush()
            feed = queue.Queue()
            with LOCK:
                STREAMS.append(feed)
            try:
                while True:
                    item = feed.get()
                    if item is None:
                        return
                    self.wfile.write(item)
                    self.wfile.flush()
            except OSError:
                return
            finally:
                with LOCK:
                    STREAMS.remove(feed)
        if url.path == "/__feed":
            data = q.get("data", [""])[0].encode("utf-8")
            with LOCK:
                for s in STREAMS:
                    s.put(data)
                n = len(STREAMS)
            return self.reply(200, str(n).encode(), "text/plain")
        if url.path == "/__end":
            with LOCK:
                for s in STREAMS:
                    s.put(None)
            return self.reply(200, b"ok", "text/plain")
        if url.path == "/__streams":
            with LOCK:
                return self.reply(200, str(len(STREAMS)).encode(), "text/plain")
        if url.path == "/__last":
            with LOCK:
                return self.reply(200, (LAST["types"] + "|" + LAST["key"]).encode(), "text/plain")
        return self.reply(404, b"")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_port, flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
