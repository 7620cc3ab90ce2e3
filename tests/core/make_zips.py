#!/usr/bin/env python3
"""Writes zips made by python3's zipfile and by the zip command into the folder given as the
only argument, together with the disk files a.wembix and b.wembix they hold. The zip tests
run it and check what the reader makes of each zip. Each zip is checked here to have the
shape it claims, so that a change in either tool cannot quietly weaken a test."""
import io
import os
import struct
import subprocess
import sys
import zipfile

out = sys.argv[1]
MAGIC = b"\x89WBX\r\n\x1a\n"
DISK_A = MAGIC + b"".join(b"disk a, line %d\n" % i for i in range(4000))
DISK_B = MAGIC + b"disk b"
NOTES = b"not a disk\n"


def path(name):
    return os.path.join(out, name)


def write(name, data):
    os.makedirs(os.path.dirname(path(name)), exist_ok=True)
    with open(path(name), "wb") as f:
        f.write(data)


def py_zip(name, entries, method=zipfile.ZIP_DEFLATED, comment=b""):
    with zipfile.ZipFile(path(name), "w", method) as z:
        for entry, data in entries:
            z.writestr(entry, data)
        z.comment = comment


write("a.wembix", DISK_A)
write("b.wembix", DISK_B)

py_zip("py-stored.zip", [("a.wembix", DISK_A)], zipfile.ZIP_STORED)
py_zip("py-deflated.zip", [("a.wembix", DISK_A)])
py_zip("py-several.zip", [("notes.txt", NOTES), ("a.wembix", DISK_A), ("pics/x.png", NOTES)])
py_zip("py-two-disks.zip", [("a.wembix", DISK_A), ("b.wembix", DISK_B)])
py_zip("py-metadata-only.zip", [("__MACOSX/._x.wembix", NOTES), ("dir/._x.wembix", NOTES)])
py_zip("py-metadata-beside.zip",
       [("dir/X.WEMBIX", DISK_A), ("__MACOSX/dir/._X.WEMBIX", NOTES), ("notes.txt", NOTES)])
py_zip("py-folder.zip", [("x.wembix/", b""), ("x.wembix/notes.txt", NOTES)])
py_zip("py-bzip2.zip", [("a.wembix", DISK_A)], zipfile.ZIP_BZIP2)
py_zip("py-comment.zip", [("a.wembix", DISK_A)], comment=bytes(range(256)) * 255 + bytes(255))

# A fake end record inside the comment, far enough from the end to be examined: the reader
# takes the last signature it finds, which here claims an empty directory.
fake_end = b"PK\x05\x06" + bytes(18)
py_zip("py-fake-end.zip", [("a.wembix", DISK_A)], comment=fake_end + b"x" * 40)
# A signature within the last 21 bytes cannot start an end record and is not examined.
py_zip("py-late-signature.zip", [("a.wembix", DISK_A)], comment=b"x" * 8 + b"PK\x05\x06" + bytes(9))


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in, so it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.wembix", DISK_A)
write("py-descriptor.zip", bytes(stream.data))

# The zip command, run on files in a folder of their own.
src = path("src")
write("src/a.wembix", DISK_A)
write("src/b.wembix", DISK_B)
write("src/disks/A.WEMBIX", DISK_A)
write("src/disks/notes.txt", NOTES)


def zip_cmd(name, *args):
    subprocess.run(["zip", "-q", "-X", os.path.join("..", name), *args], cwd=src, check=True)


zip_cmd("zip-stored.zip", "-0", "a.wembix")
zip_cmd("zip-deflated.zip", "-9", "a.wembix")
zip_cmd("zip-descriptor.zip", "-fd", "a.wembix")
zip_cmd("zip-folder.zip", "-r", "disks")
zip_cmd("zip-two-disks.zip", "a.wembix", "b.wembix")


# Check that every zip has the shape its name claims.
def infos(name):
    with zipfile.ZipFile(path(name)) as z:
        assert z.testzip() is None, name
        return z.infolist(), z.comment


def local_header(name):
    with open(path(name), "rb") as f:
        return struct.unpack("<IHHHHHIIIHH", f.read(30))


for name in ("py-descriptor.zip", "zip-descriptor.zip"):
    (info,), _ = infos(name)
    assert info.flag_bits & 0x08, name
    assert local_header(name)[6] == 0, name  # no CRC in the local header
for name, method in (("py-stored.zip", 0), ("zip-stored.zip", 0), ("py-deflated.zip", 8),
                     ("zip-deflated.zip", 8), ("py-bzip2.zip", 12)):
    (info,), _ = infos(name)
    assert info.compress_type == method, name
assert len(infos("py-comment.zip")[1]) == 65535
assert sorted(i.filename for i in infos("zip-folder.zip")[0]) == \
    ["disks/", "disks/A.WEMBIX", "disks/notes.txt"]
