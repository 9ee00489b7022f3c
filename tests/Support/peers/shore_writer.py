"""Shore chunks written by hand from the byte layout, for the shore module's tests.

`chunk` writes the Bloated form: u32 signature 0x53484F52, u32 version 3, u32 chain count, per
chain u32 flags (bit 0 loop), f32 height, f32 opacity, f32 rate, u32 point count, the points as
f32 pairs and u32 texture name index, then the end record (tag 255, u32 length 0). `names` writes
a map's name list (UTF-16LE, each name ended by 0, the list by an empty name).

`strip` builds a chain's strip in one cell from the description of the strips alone (normals of
the neighbouring segments, shore-line and outer vertices, texture u along the coast, the quads'
indices, the untangling of folded quads), in doubles; `wave` gives a wave's alpha and texture
lift at a phase. Standard library only.
"""
import math
import struct

SIGNATURE = 0x53484F52


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def chain(points, height=0.0, opacity=1.0, rate=1.0, loop=False, name=0, count=None):
    return dict(points=points, height=height, opacity=opacity, rate=rate, loop=loop, name=name, count=count)


def chunk(chains, version=3, signature=SIGNATURE, end=True, count=None):
    out = struct.pack('<III', signature, version, len(chains) if count is None else count)
    for c in chains:
        n = len(c['points']) if c['count'] is None else c['count']
        out += struct.pack('<IfffI', 1 if c['loop'] else 0, c['height'], c['opacity'], c['rate'], n)
        out += b''.join(struct.pack('<ff', x, y) for x, y in c['points'])
        out += struct.pack('<I', c['name'])
    if end:
        out += bytes([255]) + struct.pack('<I', 0)
    return out


def names(items):
    return b''.join(s.encode('utf-16-le') + b'\0\0' for s in items) + b'\0\0'


def normal(points, loop, i):
    n = len(points)
    c = 1 if loop and n < 8 else 2
    sx = sy = 0.0
    for d in range(i - c, i + c):
        a, b = d, d + 1
        if loop:
            a, b = a % n, b % n
        elif a < 0 or b > n - 1:
            continue
        sx += -(points[b][1] - points[a][1])
        sy += points[b][0] - points[a][0]
    length = math.hypot(sx, sy)
    return (sx / length, sy / length) if length > 0 else (0.0, 0.0)


def strip(cell, points, height, loop, tex, opacity):
    """Vertices (x, y, z, colour, u, v) and indices of the strip in cell (x0, y0, x1, y1)."""
    n = len(points)
    w = tex[1] * 96.0 / 112.0
    shore_z, outer_z = height - 1.0, (height - 1.0) / 2.0
    a = int(math.floor(f32(opacity) * 255.0))

    def inside(p):
        return cell[0] <= p[0] < cell[2] and cell[1] <= p[1] < cell[3]

    verts, idx = [], []

    def pair(k, u):
        nx, ny = normal(points, loop, k)
        x, y = points[k]
        verts.append([x + w * nx, y + w * ny, outer_z, 0x00FFFFFF, u, 1.0])
        alpha = 0 if not loop and k in (0, n - 1) else a
        verts.append([x, y, shore_z, alpha << 24 | 0xFFFFFF, u, 0.0])

    segments = n if loop else n - 1
    u = 0.0
    for i in range(segments):
        if not inside(points[i]):
            continue
        j = (i + 1) % n
        b = len(verts)
        pair(i, u)
        u += math.hypot(points[j][0] - points[i][0], points[j][1] - points[i][1]) / 96.0 * 112.0 / tex[0]
        idx += [b, b + 3, b + 1, b, b + 2, b + 3]
        if i == segments - 1 or not inside(points[j]):
            pair(j, u)
    for s in range(0, len(idx), 6):
        o0, o1, s1 = idx[s + 3], idx[s + 4], idx[s + 5]
        ax, ay = verts[s1][0] - verts[o1][0], verts[s1][1] - verts[o1][1]
        az = verts[s1][2] - verts[o1][2]
        bx, by = verts[o0][0] - verts[o1][0], verts[o0][1] - verts[o1][1]
        bz = verts[o0][2] - verts[o1][2]
        cx, cy, cz = ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx
        length = math.sqrt(cx * cx + cy * cy + cz * cz)
        if length > 0 and cz / length >= 0:
            verts[o0], verts[o1] = verts[o1], verts[o0]
    return verts, idx


def wave(c):
    if c < 0.5:
        return 0.4 * (2 * c) ** 8 + 0.5, math.sin(math.pi * c)
    return 0.9 * math.cos(math.pi * (c - 0.5)), math.cos(math.pi * (c - 0.5) / 2)
