#!/usr/bin/env python3
"""Drops one message into a directory queue as an exporter would: the label, a line feed and
the body bytes, written under tmp/ and renamed in under a time-ordered name.

usage: gsis_queue_writer.py QUEUE_FOLDER LABEL BODY_FILE
"""
import os
import sys
import time


def main():
    folder, label, body_file = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(body_file, "rb") as f:
        body = f.read()
    os.makedirs(os.path.join(folder, "tmp"), mode=0o700, exist_ok=True)
    name = "%020d-py%d.msg" % (time.time_ns(), os.getpid())
    temp = os.path.join(folder, "tmp", name)
    with open(temp, "wb") as f:
        f.write(label.encode("utf-8") + b"\n" + body)
    os.rename(temp, os.path.join(folder, name))


if __name__ == "__main__":
    main()
