"""Locations layer data written by hand from the byte layout, for the locations module's tests.

A layer is a list of records (tag, [(x, y, angle_byte, value_u16), ...]); x and y are Python
floats stored as f32 (or raw u32 bit patterns when given as ('bits', n)). `stripped` writes the
form the map files hold, `bloated` the form the bloat makes, with the angle and value computed
here from their definitions and rounded to f32 by struct. Standard library only.
"""
import math
import struct

SIGNATURE = 0x090923F8
END = 255


def f32_bytes(v):
    if isinstance(v, tuple) and v[0] == 'bits':
        return struct.pack('<I', v[1])
    return struct.pack('<f', v)


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def angle(byte):
    return f32(byte * 2 * math.pi / 256)


def value(u16):
    return f32(f32(65535 / 65536) * u16)


def header(signature=SIGNATURE, version=0):
    return struct.pack('<II', signature, version)


def stripped(records, signature=SIGNATURE, version=0, end=True):
    out = header(signature, version)
    for tag, entries in records:
        out += struct.pack('<BH', tag, len(entries))
        for (x, y, a, v) in entries:
            out += f32_bytes(x) + f32_bytes(y) + struct.pack('<BH', a, v)
    if end:
        out += bytes([END])
    return out


def bloated(records, signature=SIGNATURE, version=0, end=True):
    out = header(signature, version)
    for tag, entries in records:
        body = struct.pack('<H', len(entries))
        for (x, y, a, v) in entries:
            body += f32_bytes(x) + f32_bytes(y) + struct.pack('<ff', value(v), angle(a))
        out += struct.pack('<BI', tag, len(body)) + body
    if end:
        out += struct.pack('<BI', END, 0)
    return out
