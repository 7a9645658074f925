#!/usr/bin/env python3
"""A fake of the signed statistics API for the Stats Perform source's tests.

The scripted feed server of the RSS tests (routes, /__set, /__count, gzip, delays, Basic
challenges, absolute-form proxy requests) with every data request checked for its
signature: "api_key" must be the key and "sig" the lower-hex SHA-256 of key + secret +
seconds for a second within 300 of this server's clock (shifted by --skew), else 403 with
an "X-Error-Detail-Header". Usage: stats_server.py KEY SECRET [SKEW_SECONDS]
"""
import hashlib
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "RSSQuill", "tests"))
import feed_server as fs  # noqa: E402

KEY = sys.argv[1] if len(sys.argv) > 1 else "KEY"
SECRET = sys.argv[2] if len(sys.argv) > 2 else "SECRET"
SKEW = int(sys.argv[3]) if len(sys.argv) > 3 else 0
del sys.argv[1:]


def signed(query):
    q = urllib.parse.parse_qs(query, keep_blank_values=True)
    key = q.get("api_key", [""])[0]
    sig = q.get("sig", [""])[0]
    if key != KEY or len(q.get("sig", [])) != 1:
        return False
    now = int(time.time()) + SKEW
    for t in range(now - 300, now + 301):
        if hashlib.sha256((key + SECRET + str(t)).encode("utf-8")).hexdigest() == sig:
            return True
    return False


FeedHandler = fs.Handler


class Handler(FeedHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if not url.path.startswith("/__") and not signed(url.query):
            with fs.LOCK:
                fs.COUNTS[url.path] = fs.COUNTS.get(url.path, 0) + 1
            return self.answer(403, "Forbidden", "text/plain", b"", [("X-Error-Detail-Header", "Invalid signature")])
        return FeedHandler.do_GET(self)


if __name__ == "__main__":
    fs.Handler = Handler
    fs.main()
