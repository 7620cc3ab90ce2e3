#!/usr/bin/env python3
"""Writes raw DEFLATE streams made by python3's zlib, and what they decode to, into the
folder given as the only argument. The deflate tests run it and read the files."""
import os
import sys
import zlib


def raw(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


out = sys.argv[1]
# Compressible text several 64 KiB output steps long, and one that is not compressible.
text = b"".join(b"line %d of the disk's contents\n" % i for i in range(12000))
noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(150000))
streams = {
    "text-level6": (text, raw(text)),
    "text-level9": (text, raw(text, 9)),
    "text-stored": (text, raw(text, 0)),
    "noise": (noise, raw(noise, 1)),
    "empty": (b"", raw(b"")),
}
for name, (plain, stream) in streams.items():
    with open(os.path.join(out, name + ".raw"), "wb") as f:
        f.write(plain)
    with open(os.path.join(out, name + ".deflate"), "wb") as f:
        f.write(stream)
