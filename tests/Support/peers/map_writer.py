"""Writes map files for the map core's tests and fuzz corpora, from the byte layouts alone.

A map file is a chunked container: b"fffq", a type byte, then chunks {u32 id, u32 size, data},
little-endian. A chunk id holds the kind (bits 0-23), bit 24 for a kind's dependency list and
the stage (bits 28-31): 0 raw, 1 stripped, 2 bloated.
"""
import struct

HEADER, TERRAIN, ZONES, PROPS, WATER, MISSION, PATH, ENVIRONMENT, LOCATIONS = 0, 2, 3, 4, 6, 7, 8, 9, 10
MAP_PARAMETERS, COLLISION, LIGHT, SHORE, SIGHT, SOUND, CUBEMAP, VISDATA = 12, 14, 15, 16, 17, 18, 19, 20
OCCLUDERS, PATHENGINE = 21, 22
RAW, STRIP, BLOAT = 0, 1, 2
DEPENDENCIES = 0x1000000


def chunk_id(kind, stage, deps=False):
    return kind | (DEPENDENCIES if deps else 0) | (stage << 28)


def container(chunks, riff_type=1):
    """chunks: list of (id, bytes)."""
    out = bytearray(b"fffq" + bytes([riff_type]))
    for cid, data in chunks:
        out += struct.pack("<II", cid, len(data)) + data
    return bytes(out)


def header(version=3, signature=0x39871124):
    return struct.pack("<II", signature, version)


def params(rect, flags=0x03000000, guid=(1, 2, 3, 4), fmt=2, magic=0x5943EEEF):
    return struct.pack("<IB4fI4I", magic, fmt, *rect, flags, *guid)


def mission(eye=(0.0, 0.0, -100.0), target=(0.0, 0.0, 0.0), lists=((), (), ()), version=10):
    """lists 0 and 1: (x, y, angle byte, value); list 2: (x, y) floats."""
    out = struct.pack("<IB6f", 0x40010020, version, *eye, *target)
    for rows in lists[:2]:
        out += struct.pack("<H", len(rows))
        for x, y, angle, value in rows:
            out += struct.pack("<iibI", x, y, angle, value)
    out += struct.pack("<H", len(lists[2]))
    for x, y in lists[2]:
        out += struct.pack("<ff", x, y)
    return out


def vis_record(base, scale, runs):
    return struct.pack("<ff", base, scale) + bytes(runs)


def visdata(offset, table, records, n=None):
    """table: per chunk an index into records or None; the offsets are computed."""
    at, pos = [], 4 * len(table)
    for r in records:
        at.append(pos)
        pos += len(r)
    data = b"".join(struct.pack("<I", 0xFFFFFFFF if t is None else at[t]) for t in table) + b"".join(records)
    return struct.pack("<IIfI", 0x44534956, 0, offset, len(data) if n is None else n) + data


def flat_runs(value=1):
    """256 entries of one height: value, value, 254 (a run) - then a last value alone."""
    return [value, value, 253, value] if value else [0, 0, 253, 0]


def light(lights, count=None, version=2):
    """lights: (x, y, z, range start, range end, (r, g, b), intensity code)."""
    out = struct.pack("<IBH", 0x4554494C, version, len(lights) if count is None else count)
    for x, y, z, r0, r1, rgb, code in lights:
        out += struct.pack("<iiiII3BB", x, y, z, r0, r1, *rgb, code)
    return out


def collision(polygons, total=None):
    """polygons: lists of (x, y, flags)."""
    count = sum(len(p) for p in polygons)
    out = struct.pack("<IBHH", 0xFA9A8550, 0, len(polygons), count if total is None else total)
    for p in polygons:
        out += bytes([len(p)])
        for x, y, f in p:
            out += struct.pack("<iiB", x, y, f)
    return out


def dependencies(names, signature=0x29939830, version=1):
    out = struct.pack("<IB", signature, version)
    for name in names:
        out += name.encode("utf-16-le") + b"\0\0"
    return out


def client_map(stage=BLOAT, rect=(-3072.0, -3072.0, 3072.0, 3072.0), flags=0x03000000, extra=(), riff_type=1,
               with_header=True):
    """The least client map: header and parameters (every other kind is created empty), plus
    extra (kind, data) chunks at the same stage."""
    chunks = []
    if with_header:
        chunks.append((chunk_id(HEADER, stage), header()))
    chunks.append((chunk_id(MAP_PARAMETERS, stage), params(rect, flags)))
    for kind, data in extra:
        chunks.append((kind if kind >= 0x1000000 else chunk_id(kind, stage), data))
    return container(chunks, riff_type)
