"""Map sound layer data written by hand from the byte layout, for the map sound module's tests.

An emitter is (blend name index, exclusive name index, x, y, inner, outer, mid), the fields in
file order; NONE is no name. `names` writes a map's name list (UTF-16LE strings, each ended by
a zero, the list by an empty string). Standard library only.
"""
import struct

MAGIC = 0x6D736E64
NONE = 0xFFFF
END = 255


def layer(first=NONE, second=NONE, emitters=(), version=2, magic=MAGIC, end=True, count=None):
    out = struct.pack('<II', magic, version)
    out += struct.pack('<BHH', 0, first, second)
    out += struct.pack('<BH', 1, len(emitters) if count is None else count)
    for (blend, exclusive, x, y, inner, outer, mid) in emitters:
        out += struct.pack('<HHffIII', blend, exclusive, x, y, inner, outer, mid)
    if end:
        out += bytes([END])
    return out


def names(strings):
    return b''.join(s.encode('utf-16-le') + b'\0\0' for s in strings) + b'\0\0'
