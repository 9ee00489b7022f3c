"""Cinematic scripts written by hand from the statement layouts, for the cinematic scripts' tests.

A script is the group flag byte followed by statements. Every statement but 8 and 9 starts with
opcode (u8), group (u8, only when the script's group flag is not 0), segment (u8) and time
(u32 milliseconds); the fields after those follow FIELDS, in order. Strings are UTF-16LE with a
zero unit. Standard library only.
"""
import math
import struct

# Fields after the common ones: B u8, H u16, h i16, b i8, I u32, i i32, S string.
FIELDS = {
    1: 'I',
    10: 'H', 11: 'H', 12: 'HB', 13: 'BBH',
    14: 'IB', 15: 'IIB', 16: 'IB', 17: 'IIB', 18: 'IB', 19: 'IIB',
    20: 'HHH', 21: 'BI', 22: 'BBI',
    23: 'HhbB', 24: 'B', 25: 'bB', 26: 'B',
    27: 'I', 28: '',
    29: 'BB', 30: 'BB', 31: 'BBB', 32: 'B', 33: 'B',
    34: 'SB', 37: 'IBH', 40: 'IS', 41: 'ISS', 44: 'IB',
    50: 'II', 51: 'II', 52: 'III', 53: 'III', 54: 'I', 55: 'II', 56: 'II', 57: 'IIB', 58: 'II',
    76: 'SSH',
    82: 'H', 83: 'B', 84: 'BB', 85: 'H', 86: 'BBB', 89: 'B', 90: 'B',
}
DEFINED = sorted(FIELDS) + [8, 9]


def string(text):
    return text.encode('utf-16-le') + b'\0\0'


def fields(layout, values):
    if len(layout) != len(values):
        raise ValueError('statement needs %d values, got %d' % (len(layout), len(values)))
    out = b''
    for kind, v in zip(layout, values):
        out += string(v) if kind == 'S' else struct.pack('<' + kind, v)
    return out


def statement(opcode, values=(), group=0, segment=0, ms=0, grouped=True):
    """One statement of a script whose group flag is `grouped`."""
    head = struct.pack('<B', opcode)
    if grouped:
        head += struct.pack('<B', group)
    head += struct.pack('<BI', segment, ms)
    return head + fields(FIELDS[opcode], values)


def position(key, x, y, z):
    """Statement 8: a position token (x, y, z whole numbers)."""
    return struct.pack('<BBiii', 8, key, x, y, z)


def ground_position(key, x, y):
    """Statement 9: a position token on the ground."""
    return struct.pack('<BBii', 9, key, x, y)


def script(statements, grouped=True):
    return struct.pack('<B', 1 if grouped else 0) + b''.join(statements)


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def angle(degrees):
    """An angle from whole degrees as the reader computes it, step by step in single precision."""
    pi = f32(3.1415927)
    two_pi = f32(6.2831855)
    r = f32(f32(f32(degrees) * pi) / f32(180.0))
    r = f32(math.fmod(r, two_pi))
    if r > pi:
        r = f32(r - two_pi)
    elif r < -pi:
        r = f32(r + two_pi)
    return r


def bits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]
