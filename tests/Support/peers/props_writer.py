"""Props layer data written by hand from the byte layout, for the props module's tests.

`stripped` writes the form the map files hold, `bloated` the form the import reads, and
`expected_bloat` computes here, from the definitions alone, what the bloat of a Stripped layer
must write: forward and up in double precision from the angle bytes (k = 6.2831854820251465 /
256) stored as f32, the scale from its code, outline offsets made absolute, and the collision
points of model vertices (f32 arithmetic through struct, rounded halves away from zero) for
vertices that are never merged (flag bit 0). `collision_file` writes a model file's collision
container (chunk 4004 of 16-byte vertices, chunk 4007 of bounding cylinders). Standard library
only.
"""
import math
import struct

SIGNATURE = 0x39583392
END = 255
K = 6.2831854820251465 / 256


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def fbits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


def header(version=17, signature=SIGNATURE):
    return struct.pack('<IB', signature, version)


def envelope(tag, body, stage):
    return struct.pack('<BI', tag, len(body)) + body if stage == 'bloat' else bytes([tag]) + body


def keys_body(keys):
    return struct.pack('<H', len(keys)) + b''.join(struct.pack('<HH', k, i) for k, i in keys)


def textures_body(textures, reserved=0):
    return struct.pack('<BH', reserved, len(textures)) + b''.join(struct.pack('<HH', i, n) for i, n in textures)


def stripped(props, keys=(), textures=None, version=17, reserved=0, end=True):
    """props: dicts {name, pos (x, y, z), angles (a0, a1, a2), scale (code), flags, offsets [(dx, dy)]}."""
    body = struct.pack('<H', len(props))
    for p in props:
        offsets = p.get('offsets', [])
        body += struct.pack('<H3f3BBBB', p['name'], *p['pos'], *p.get('angles', (0, 0, 0)), p.get('scale', 0),
                            p.get('flags', 0), len(offsets))
        body += b''.join(struct.pack('<hh', dx, dy) for dx, dy in offsets)
    out = header(version) + envelope(0, body, 'strip') + envelope(4, keys_body(keys), 'strip')
    if textures is not None:
        out += envelope(6, textures_body(textures, reserved), 'strip')
    if end:
        out += bytes([END])
    return out


def bloated_record(p):
    outline = p.get('outline', [])
    return struct.pack('<H3f3f3fffBB', p['name'], *p['pos'], *p.get('up', (0, 0, -1)), *p.get('forward', (0, 1, 0)),
                       p.get('scale', 1.0), p.get('radius', 0.0), p.get('flags', 0), len(outline)) + \
        b''.join(struct.pack('<ff', x, y) for x, y in outline)


def point_bytes(pt):
    x, y, z, group, flags, portal, other = pt
    return struct.pack('<fffIIHH', x, y, z, group, flags, portal, other)


def bloated(props, points=(), groups=(), portals=(), keys=(), textures=None, version=17, reserved=0, end=True,
            counts=None):
    """props: dicts {name, pos, up, forward, scale, radius, flags, outline [(x, y)]}. counts overrides the
    u32 counts of records 1 to 3 (for short data)."""
    counts = counts or (len(points), len(groups), len(portals))
    out = header(version)
    out += envelope(0, struct.pack('<H', len(props)) + b''.join(bloated_record(p) for p in props), 'bloat')
    out += envelope(1, struct.pack('<I', counts[0]) + b''.join(point_bytes(p) for p in points), 'bloat')
    out += envelope(2, struct.pack('<I', counts[1]) + b''.join(struct.pack('<H', g) for g in groups), 'bloat')
    out += envelope(3, struct.pack('<I', counts[2]) + b''.join(struct.pack('<ff', *p) for p in portals), 'bloat')
    out += envelope(4, keys_body(keys), 'bloat')
    if textures is not None:
        out += envelope(6, textures_body(textures, reserved), 'bloat')
    if end:
        out += envelope(END, b'', 'bloat')
    return out


def orientation(angles):
    a0, a1, a2 = (a * K for a in angles)
    forward = (math.sin(a2) * math.cos(a1) - math.cos(a2) * math.sin(a0) * math.sin(a1),
               math.cos(a2) * math.cos(a0),
               -math.sin(a1) * math.sin(a2) - math.cos(a2) * math.sin(a0) * math.cos(a1))
    up = (-math.sin(a1) * math.cos(a0), -math.sin(a0), -math.cos(a1) * math.cos(a0))
    return tuple(f32(v) for v in forward), tuple(f32(v) for v in up)


def scale_of(code):
    return f32(f32(code * f32(1.9921875 / 256)) + 0.0078125)


def round_half_away(v):
    return math.floor(abs(v) + 0.5) * (1 if v >= 0 else -1)


def transform(vertex, pos, forward, s):
    """A model vertex (x, y, z) placed as the bloat places it, in f32 steps."""
    x, y, z = (f32(c) for c in vertex)
    fx, fy = forward[0], forward[1]
    tx = f32(f32(s * f32(f32(fx * y) + f32(fy * x))) + pos[0])
    ty = f32(f32(s * f32(f32(fy * y) - f32(fx * x))) + pos[1])
    tz = f32(f32(s * z) + pos[2])
    return float(round_half_away(tx)), float(round_half_away(ty)), tz


def collision_file(vertices, cylinders=()):
    """vertices: (group, flags, portal, other, x, y, z); cylinders: (slot, radius, top, bottom)."""
    def chunk(cid, data):
        return struct.pack('<II', cid, len(data)) + data
    shapes = struct.pack('<II', 2, len(vertices)) + b''.join(struct.pack('<4B3f', *v) for v in vertices)
    out = b'fffq' + bytes([2]) + chunk(4012, struct.pack('<III', 1, 0, 0)) + chunk(4004, shapes)
    if cylinders:
        out += chunk(4007, struct.pack('<II', 1, len(cylinders)) + b''.join(struct.pack('<I3f', *c) for c in cylinders))
    return out


def expected_bloat(props, models, keys=()):
    """props as for `stripped` (name indexes into models); models: list of (vertices, radius) with every
    vertex flagged 1 (never merged) and group 0 or distinct consecutive points. Returns the Bloated bytes."""
    records, ungrouped, grouped, group_table = [], [], [], []
    group_base = portal_base = 0
    for index, p in enumerate(props):
        forward, up = orientation(p.get('angles', (0, 0, 0)))
        s = scale_of(p.get('scale', 0))
        pos = tuple(f32(c) for c in p['pos'])
        outline = [(f32(dx + pos[0]), f32(dy + pos[1])) for dx, dy in p.get('offsets', [])]
        for i, (x, y) in enumerate(outline):
            ungrouped.append((x, y, 0.0, 0, 2 if i + 1 == len(outline) else 0, 0, 0))
        vertices, radius = models[p['name']]
        records.append(dict(name=p['name'], pos=pos, up=up, forward=forward, scale=s, radius=f32(s * f32(radius)),
                            flags=p.get('flags', 0), outline=outline))
        if p.get('flags', 0) & 1:
            continue
        max_group = max_portal = 0
        previous = None
        for (group, flags, portal, other, x, y, z) in vertices:
            X, Y, Z = transform((x, y, z), pos, forward, s)
            if previous and previous[:4] == (X, Y, Z, group) and not previous[4] & 2:
                continue
            previous = (X, Y, Z, group, flags)
            g = group + group_base if group else 0
            if portal:
                pt = (X, Y, Z, g, flags | 4, portal + portal_base, other + group_base if other else 0)
            else:
                pt = (X, Y, Z, g, flags, 0, 0)
            (grouped if group else ungrouped).append(pt)
            max_group, max_portal = max(max_group, group), max(max_portal, portal)
        portal_base += max_portal
        if max_group:
            group_table += [0] * (group_base + max_group + 1 - len(group_table))
            for g in range(group_base + 1, group_base + max_group + 1):
                group_table[g] = index
            group_base += max_group
    points = ungrouped + grouped
    portals = []
    for i, pt in enumerate(ungrouped):
        if pt[4] & 4 and i + 1 < len(points):
            portals += [points[i][:2], points[i + 1][:2]]
    return bloated(records, points, group_table, portals, keys)
