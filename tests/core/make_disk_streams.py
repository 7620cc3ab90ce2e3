#!/usr/bin/env python3
"""Raw DEFLATE streams made by python3's zlib for the disk file tests, written into the
folder given first: the state bytes found there as state.bin compressed with junk after the
end of the stream, and streams of zero bytes exactly at and one byte over the limit given
second."""
import os
import sys
import zlib


def raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


out, limit = sys.argv[1], int(sys.argv[2])
with open(os.path.join(out, "state.bin"), "rb") as f:
    state = f.read()
streams = {
    "state-with-junk": raw(state) + b"junk after the stream",
    "zeros-at-limit": raw(bytes(limit)),
    "zeros-over-limit": raw(bytes(limit + 1)),
}
for name, stream in streams.items():
    with open(os.path.join(out, name + ".deflate"), "wb") as f:
        f.write(stream)
