"""Occluder chunks written by hand from the byte layout, for the occluders module's tests.

`chunk` writes the stored form: b"BCUF", u32 version, tag 0 with a u16 count and per occluder a
u8 point count, a u32 id and the points as f32 triples, then tag 255. `found` answers from the
definition alone which occluders lie within a range of an eye (f32 centre from f32 sums, squared
distance compared with the squared range). Standard library only.
"""
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def chunk(occluders, version=1, magic=b'BCUF', end=True, count=None):
    """occluders: list of (id, [(x, y, z), ...])."""
    out = magic + struct.pack('<I', version) + bytes([0]) + struct.pack('<H', len(occluders) if count is None else count)
    for oid, points in occluders:
        out += struct.pack('<BI', len(points), oid) + b''.join(struct.pack('<3f', *p) for p in points)
    if end:
        out += bytes([255])
    return out


def centre(points):
    sums = [0.0, 0.0, 0.0]
    for p in points:
        for k in range(3):
            sums[k] = f32(sums[k] + f32(p[k]))
    n = len(points)
    return tuple(f32(s / n) for s in sums)


def found(occluders, eye, reach=20000.0):
    """The ids of the occluders whose centre lies within reach of eye, in f32 steps."""
    out = []
    for oid, points in occluders:
        c = centre(points)
        d = [f32(c[k] - f32(eye[k])) for k in range(3)]
        w = f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))
        if w <= f32(reach * reach):
            out.append(oid)
    return out
