#!/usr/bin/env python3
"""A time server on a loopback UDP port for the time-check tests.

Usage: sntp_peer.py MODE OFFSET
Answers each request according to MODE; a good answer gives this computer's time plus
OFFSET seconds. MODE: good, noise-then-good (a stray datagram from the same port, then
the answer), wrong-originate, wrong-mode, stratum-zero, other-port (a good answer from
another port), silence. Prints the port; ends on SIGTERM or after a minute.
"""
import signal
import socket
import struct
import sys
import time

mode, offset = sys.argv[1], float(sys.argv[2])
NTP_EPOCH = 2208988800


def timestamp(t):
    secs = int(t)
    return ((secs + NTP_EPOCH) << 32) | int((t - secs) * (1 << 32))


def answer(originate, li_vn_mode=(0 << 6) | (4 << 3) | 4, stratum=2):
    now = time.time() + offset
    return struct.pack("!BBbbII4sQQQQ", li_vn_mode, stratum, 6, -20, 0, 0, b"TEST",
                       timestamp(now), originate, timestamp(now), timestamp(now))


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(("127.0.0.1", 0))
sock.settimeout(0.2)
print(sock.getsockname()[1], flush=True)

stop = []
signal.signal(signal.SIGTERM, lambda *a: stop.append(1))
deadline = time.monotonic() + 60
while not stop and time.monotonic() < deadline:
    try:
        data, peer = sock.recvfrom(512)
    except socket.timeout:
        continue
    if len(data) < 48:
        continue
    originate = struct.unpack("!Q", data[40:48])[0]
    if mode == "good":
        sock.sendto(answer(originate), peer)
    elif mode == "noise-then-good":
        sock.sendto(b"not a time packet", peer)
        sock.sendto(answer(originate ^ 1), peer)
        sock.sendto(answer(originate), peer)
    elif mode == "wrong-originate":
        sock.sendto(answer(originate ^ 0x10000), peer)
    elif mode == "wrong-mode":
        sock.sendto(answer(originate, li_vn_mode=(4 << 3) | 3), peer)
    elif mode == "stratum-zero":
        sock.sendto(answer(originate, stratum=0), peer)
    elif mode == "other-port":
        other.sendto(answer(originate), peer)
