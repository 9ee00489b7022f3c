"""Bloated sight data written by hand from the byte layout, and a clipper of segments against convex
sets of half-spaces, for the sight module's tests. Standard library only.

`data(nodes, placements, models)`: nodes are dicts {split, children (index or None, index or
None), placements [index]} laid out in list order (the root first, children after parents);
placements are (model index, rows 3 x 4, key); models are lists of solids (flags, [(nx, ny, nz, d)]).
`clip(planes, s, e)` answers from the half-space definition alone (inside when n.p + d <= 0): the
fraction where the segment s..e enters the solid, or None when it misses it or starts inside.
`clip_thick(planes, s, e, r)` answers for a segment of radius r by the thick rule: every plane
moved outward by r; no block when both ends lie outside one moved plane; a block at 0 when the
start lies inside all of them; else the block lies where the segment has crossed every moved plane
that faces it (direction . normal < 0); planes facing away bound nothing.
`to_model(rows, p)` maps a world point by a placement's rows.
"""
import struct

SIGNATURE = 0x53474854
IDENTITY = ((1.0, 0.0, 0.0, 0.0), (0.0, 1.0, 0.0, 0.0), (0.0, 0.0, 1.0, 0.0))


def record(tag, body):
    return struct.pack('<BI', tag, len(body)) + body


def box(x0, y0, z0, x1, y1, z1):
    return [(-1.0, 0.0, 0.0, x0), (1.0, 0.0, 0.0, -x1), (0.0, -1.0, 0.0, y0), (0.0, 1.0, 0.0, -y1),
            (0.0, 0.0, -1.0, z0), (0.0, 0.0, 1.0, -z1)]


def model_bytes(models):
    """Returns (bytes, model offsets)."""
    out = bytearray()
    offsets = []
    for solids in models:
        at = len(out)
        offsets.append(at)
        out += struct.pack('<I', len(solids)) + bytes(4 * len(solids))
        for k, (flags, planes) in enumerate(solids):
            struct.pack_into('<I', out, at + 4 + 4 * k, len(out))
            out += struct.pack('<II', flags, len(planes)) + b''.join(struct.pack('<4f', *p) for p in planes)
    return bytes(out), offsets


def node_bytes(nodes):
    offsets, at = [], 0
    for n in nodes:
        offsets.append(at)
        at += 16 + 4 * len(n['placements'])
    out = b''
    for n in nodes:
        c = [offsets[i] if i is not None else 0 for i in n.get('children', (None, None))]
        out += struct.pack('<IIfI', c[0], c[1], n.get('split', 0.0), len(n['placements']))
        out += b''.join(struct.pack('<I', p) for p in n['placements'])
    return out


def data(nodes, placements, models, version=2, raw_nodes=None, raw_placements=None, end=True):
    mb, moffsets = model_bytes(models)
    pb = b''.join(struct.pack('<I12fi', moffsets[m] if m >= 0 else -m, *[v for row in rows for v in row], key)
                  for m, rows, key in placements)
    out = struct.pack('<II', SIGNATURE, version)
    out += record(0, raw_nodes if raw_nodes is not None else node_bytes(nodes))
    out += record(1, raw_placements if raw_placements is not None else pb)
    out += record(2, mb)
    if end:
        out += record(255, b'')
    return out


def clip(planes, s, e):
    t0, t1 = 0.0, 1.0
    inside = True
    for nx, ny, nz, d in planes:
        ds = nx * s[0] + ny * s[1] + nz * s[2] + d
        de = nx * e[0] + ny * e[1] + nz * e[2] + d
        if ds > 0:
            inside = False
        if ds > 0 and de > 0:
            return None
        if ds <= 0 and de <= 0:
            continue
        t = ds / (ds - de)
        if ds > 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
    if inside or t0 > t1:
        return None
    return t0


def clip_thick(planes, s, e, r):
    if not planes:
        return 0.0
    direction = [e[k] - s[k] for k in range(3)]
    sides = []
    for nx, ny, nz, d in planes:
        ds = nx * s[0] + ny * s[1] + nz * s[2] + d - r
        de = nx * e[0] + ny * e[1] + nz * e[2] + d - r
        if ds > 0 and de > 0:
            return None
        sides.append((ds, de, nx * direction[0] + ny * direction[1] + nz * direction[2]))
    if all(ds <= 0 for ds, _, _ in sides):
        return 0.0
    t = 0.0
    for ds, de, facing in sides:
        if facing < 0 and ds > 0:
            t = max(t, ds / (ds - de))
    if t >= 1 and any(de > 0 for _, de, _ in sides):
        return None
    return t


def to_model(rows, p):
    return tuple(r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3] for r in rows)


def solids_file(solids):
    """A model file's collision container with chunk 4011: solids are (kind, planes); kind 0 gives
    flags 12 (classes 4 and 8), 1 gives 13, 2 gives 14, 3 gives 4, 4 gives 8."""
    def chunk(cid, data):
        return struct.pack('<II', cid, len(data)) + data
    body = struct.pack('<II', 1, len(solids))
    for kind, planes in solids:
        body += struct.pack('<II', kind, len(planes)) + b''.join(struct.pack('<4f', *p) for p in planes)
    return b'fffq' + bytes([2]) + chunk(4012, struct.pack('<III', 1, 0, 0)) + chunk(4011, body)
