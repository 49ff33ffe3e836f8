#!/usr/bin/env python3
"""Writes the hostile archives of corpus/zip_reader: each a small ZIP that
lies about itself in one way. Run once; the files are committed, and inputs
found by scripts/fuzz-zip are added beside them."""
import io
import os
import struct
import sys
import zipfile
import zlib

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "zip_reader")
os.makedirs(out, exist_ok=True)

DATA = ("registro 1;São João\n" * 40).encode()


def good(method=zipfile.ZIP_DEFLATED, name="EMPRESA_COPIA.FDB", data=DATA, **kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        z.writestr(name, data, **kw)
    return bytearray(buf.getvalue())


def eocd_at(b):
    return b.rfind(b"PK\x05\x06")


def cd_at(b):
    return b.find(b"PK\x01\x02")


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(data))


save("empty", b"")
save("only-eocd", b"PK\x05\x06" + bytes(18))
save("truncated-half", good()[: len(good()) // 2])
save("truncated-eocd", good()[:-5])

b = good()
i = eocd_at(b)
struct.pack_into("<HH", b, i + 8, 0xFFFF, 0xFFFF)  # entry counts far above the real one
save("entry-count-huge", b)

b = good()
i = eocd_at(b)
struct.pack_into("<I", b, i + 16, 0xFFFFFFF0)  # central directory offset past the end
save("cd-offset-past-end", b)

b = good()
i = eocd_at(b)
struct.pack_into("<I", b, i + 12, 0x7FFFFFFF)  # central directory size past the end
save("cd-size-huge", b)

b = good()
i = eocd_at(b)
struct.pack_into("<H", b, i + 20, 0xFFFF)  # comment length past the end
save("comment-length-past-end", b)

b = good()
c = cd_at(b)
struct.pack_into("<H", b, c + 28, 0xFFFF)  # name length in the directory past its end
save("cd-name-length-huge", b)

b = good()
struct.pack_into("<H", b, 26, 0xFFFF)  # local name length past the end
save("local-name-length-huge", b)

b = good()
c = cd_at(b)
struct.pack_into("<I", b, c + 42, len(b) - 10)  # local header offset near the end
save("local-offset-near-end", b)

b = good()
c = cd_at(b)
struct.pack_into("<I", b, c + 42, c)  # local header offset points at the directory
save("local-offset-at-cd", b)

b = good()
c = cd_at(b)
struct.pack_into("<I", b, c + 24, 0xFFFFFFFE)  # uncompressed size lies
save("size-lies-large", b)

b = good()
c = cd_at(b)
struct.pack_into("<I", b, c + 20, 3)  # compressed size too small
save("compressed-size-small", b)

b = good()
c = cd_at(b)
struct.pack_into("<I", b, c + 16, 0xDEADBEEF)  # CRC-32 wrong
save("crc-wrong", b)

b = good()
c = cd_at(b)
struct.pack_into("<H", b, c + 10, 99)  # unknown method
struct.pack_into("<H", b, 8, 99)
save("method-unknown", b)

b = good()
c = cd_at(b)
struct.pack_into("<H", b, c + 8, 1)  # marked as encrypted
struct.pack_into("<H", b, 6, 1)
save("encrypted-flag", b)

b = good(method=zipfile.ZIP_STORED)
c = cd_at(b)
struct.pack_into("<I", b, c + 20, 0xFFFFFFF0)  # stored entry, sizes beyond the file
struct.pack_into("<I", b, c + 24, 0xFFFFFFF0)
save("stored-sizes-beyond-file", b)

b = good()
off = 30 + len("EMPRESA_COPIA.FDB")
for k in range(off, min(off + 40, len(b))):
    b[k] ^= 0x5A  # deflate stream garbled
save("deflate-garbled", b)

# A small deflate bomb: 64 MiB of zeros declared as 1 KiB.
bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
raw = bomb.compress(bytes(64 << 20)) + bomb.flush()
name = b"bomba.bin"
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, zlib.crc32(bytes(1024)),
                    len(raw), 1024, len(name), 0) + name
cd = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, zlib.crc32(bytes(1024)),
                 len(raw), 1024, len(name), 0, 0, 0, 0, 0, 0) + name
eocd = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), len(local) + len(raw), 0)
save("deflate-bomb-declared-small", local + raw + cd + eocd)

# ZIP64: a locator pointing at a record that is not there, and one whose
# record claims sizes past the end.
b = good()
i = eocd_at(b)
loc = struct.pack("<IIQI", 0x07064B50, 0, 0xFFFFFFFFFF, 1)
save("zip64-locator-bogus", b[:i] + loc + b[i:])

b = good()
i = eocd_at(b)
cd_size, cd_off = struct.unpack_from("<II", b, i + 12)
rec = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1 << 40, 1 << 40, 1 << 50, cd_off)
loc = struct.pack("<IIQI", 0x07064B50, 0, i, 1)
e = bytearray(b[i:])
struct.pack_into("<HHII", e, 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
save("zip64-record-huge", b[:i] + rec + loc + e)

# ZIP64 extra field shorter than the values the directory asks it to hold.
b = good()
c = cd_at(b)
struct.pack_into("<II", b, c + 20, 0xFFFFFFFF, 0xFFFFFFFF)
nl = struct.unpack_from("<H", b, c + 28)[0]
extra = struct.pack("<HHI", 0x0001, 4, 7)
b = b[: c + 46 + nl] + extra + b[c + 46 + nl:]
struct.pack_into("<H", b, c + 30, len(extra))
i = eocd_at(b)
struct.pack_into("<I", b, i + 12, struct.unpack_from("<I", b, i + 12)[0] + len(extra))
save("zip64-extra-short", b)

# Extended-timestamp and unknown extra fields with lengths past their block.
b = good()
c = cd_at(b)
nl = struct.unpack_from("<H", b, c + 28)[0]
extra = struct.pack("<HH", 0x5455, 200) + b"\x01"
b = b[: c + 46 + nl] + extra + b[c + 46 + nl:]
struct.pack_into("<H", b, c + 30, len(extra))
i = eocd_at(b)
struct.pack_into("<I", b, i + 12, struct.unpack_from("<I", b, i + 12)[0] + len(extra))
save("extra-length-past-block", b)

# Two directory entries sharing one local header, and a name with a NUL,
# a backslash and invalid UTF-8.
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a", DATA)
    z.writestr("b", DATA[:100])
b = bytearray(buf.getvalue())
c2 = b.find(b"PK\x01\x02", cd_at(b) + 4)
struct.pack_into("<I", b, c2 + 42, 0)
save("entries-share-local-header", b)

b = good(name="x")
c = cd_at(b)
b[c + 46] = 0xC3  # half of a two-byte UTF-8 letter
b[30] = 0x00
save("name-bad-utf8", b)

# Data descriptor: flag bit 3 set, descriptor values disagree with the directory.
buf = io.BytesIO()


class Pipe:
    def __init__(self, f):
        self.f = f

    def write(self, d):
        return self.f.write(d)

    def flush(self):
        pass


with zipfile.ZipFile(Pipe(buf), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("EMPRESA_COPIA.FDB", "w") as e:
        e.write(DATA)
b = bytearray(buf.getvalue())
d = b.find(b"PK\x07\x08")
if d >= 0:
    struct.pack_into("<I", b, d + 4, 0x12345678)
save("descriptor-disagrees", b)

# Central directory that loops: the end record's offset is the end record.
b = good()
i = eocd_at(b)
struct.pack_into("<II", b, i + 12, 22, i)
save("cd-is-end-record", b)

# Many tiny entries (a directory walk with many steps).
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
    for k in range(300):
        z.writestr("f%03d" % k, b"")
save("many-empty-entries", buf.getvalue())

# A sound archive of each kind, so the replay also walks the good paths.
save("sound-deflate", good())
save("sound-stored", good(method=zipfile.ZIP_STORED))
save("sound-empty-entry", good(data=b""))
print(len(os.listdir(out)), "files in", out, file=sys.stderr)
