"""An independent port of the zone population (standard library only): the chunk seed, the 48271
generator with its 2^31 carry, the 16 x 16 noise table, the five candidate slots with their
offsets, the clearance from coarser props, the variant choice, the map and tile tests and the
quantised scale, and the collection's walk over the map in window-sized tiles.

Every single-precision step of the client is written as f32(...) of the double result, which is
the correctly rounded single-precision result for one +, -, x or / of single-precision operands.

The port covers what a flat fixture needs: zones whose chunks are wholly inside (class 3; a
partial chunk raises), variants standing at the zone's reference height (flag 0x40) over a
terrain lower than it, every tile value 0. collect(...) returns the placements of levels
min_level..4 as tuples (name, x, y, z, obstacle radius x scale, scale).
"""
import math
import struct

import zone_writer


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


SLOTS = [(f32(0.6), f32(0.8)), (f32(0.8), f32(0.2)), (f32(0.4), f32(0.4)), (f32(0.0), f32(0.6)),
         (f32(0.2), f32(0.0))]

NOISE_ROWS = """
0.0607 0.5044 0.0287 0.6449 0.9366 0.6452 0.6232 0.255 0.415 0.0197 0.2829 0.0151 0.8296 0.4967 0.9001 0.3855
0.826 0.887 0.5059 0.0007 0.9588 0.4669 0.3176 0.801 0.1507 0.7345 0.3134 0.9681 0.4908 0.9051 0.4209 0.2831
0.8239 0.2238 0.6723 0.5786 0.1021 0.445 0.9774 0.4402 0.0601 0.0001 0.8146 0.7065 0.2339 0.0603 0.6804 0.0047
0.0504 0.7173 0.3066 0.2297 0.9792 0.3121 0.913 0.7358 0.735 0.0031 0.4273 0.8366 0.6424 0.975 0.7517 0.9394
0.4879 0.6982 0.5572 0.3746 0.9147 0.0665 0.0618 0.2859 0.6194 0.7753 0.0128 0.754 0.8851 0.6702 0.0463 0.1983
0.2238 0.2691 0.777 0.0006 0.2358 0.3878 0.5813 0.1606 0.375 0.1143 0.8891 0.9503 0.8275 0.7313 0.2632 0.0203
0.4767 0.0162 0.1824 0.6397 0.6144 0.792 0.5244 0.1978 0.2423 0.7357 0.989 0.308 0.8184 0.1633 0.697 0.7214
0.1232 0.6777 0.9814 0.0371 0.8081 0.537 0.9423 0.4055 0.844 0.8534 0.0535 0.1396 0.3668 0.952 0.1516 0.5431
0.7414 0.1613 0.3261 0.4239 0.9205 0.6285 0.9007 0.6115 0.335 0.7022 0.8385 0.0352 0.6659 0.4445 0.8046 0.5055
0.722 0.8373 0.2951 0.1888 0.4123 0.0536 0.5965 0.0102 0.1659 0.7909 0.9141 0.799 0.549 0.5227 0.2337 0.6504
0.0066 0.7916 0.1294 0.9731 0.0575 0.0015 0.308 0.3616 0.6376 0.6362 0.6364 0.5782 0.9566 0.615 0.7316 0.522
0.7208 0.3106 0.4354 0.5064 0.9113 0.8995 0.0416 0.9726 0.2059 0.1462 0.1052 0.7022 0.7686 0.7614 0 0.3824
0.9721 0.0099 0.3964 0.0032 0.4603 0.7563 0.7832 0.3205 0.6875 0.634 0.7505 0.4118 0.406 0.5276 0.5136 0.0039
0.9432 0.4697 0.0839 0.5478 0.7322 0.0602 0.1588 0.0335 0.7617 0.7378 0.5673 0.5659 0.6901 0.4698 0.0307 0.0386
0.8381 0.8615 0.2984 0.3056 0.7223 0.0037 0.4518 0.385 0.4412 0.8482 0.4455 0.3593 0.8469 0.3103 0.1348 0.7006
0.017 0.7615 0.9713 0.8771 0.5563 0.0118 0.5173 0.7998 0.2819 0.9838 0.5867 0.9075 0.8004 0.0873 0.6122 0.242
"""
NOISE = [f32(float(v)) for v in NOISE_ROWS.split()]
assert len(NOISE) == 256

RANGE = [1920, 4416, 7296, 12288, 15360]
EXTRA = [4, 1, 1, 1, 1]
SIZE = [96, 192, 384, 768, 1536]


class Random:
    def __init__(self, seed):
        self.state = seed if seed else 123459876

    def next(self):
        s = self.state
        t = 48271 * (s % 44488) - 3399 * (s // 44488)
        if t < 0:
            t += 0x80000000  # the generator's carry adds 2^31, not the modulus
        if t == 0:
            t = 123459876
        self.state = t
        return t

    def next_float(self):
        return f32(float(self.next())) * 2.0 ** -31


def seed_of(x, y, level, zone_seed):
    m = 0xFFFFFFFF
    return ((((((x << 4) & m) ^ (y & m)) << 8 & m ^ level) << 12 & m) ^ zone_seed) & m


def noise(x, y, frequency):
    u = f32(f32(float(x)) * frequency)
    v = f32(f32(float(y)) * frequency)
    ix, iy = math.floor(u), math.floor(v)
    fx, fy = f32(u - ix), f32(v - iy)

    def t(a, b):
        return NOISE[(b & 15) * 16 + (a & 15)]
    p = f32(t(ix, iy) + f32(f32(t(ix + 1, iy) - t(ix, iy)) * fx))
    q = f32(t(ix, iy + 1) + f32(f32(t(ix + 1, iy + 1) - t(ix, iy + 1)) * fx))
    return f32(p + f32(f32(q - p) * fy))


def quant_scale(sigma, t):
    s = f32(f32(1.0) + f32(sigma * f32(t - 1.0)))
    v = f32(s * 250.0)
    r = math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)
    return f32(r * f32(0.004))


def entry_level(radius):
    for level in range(4):
        if radius < f32(96 * 2 ** level * 0.1):
            return level
    return 4


def half(level, detail):
    reach = 3840 * detail if level == 0 and detail >= 2 else detail * RANGE[level]
    return reach // SIZE[level] + EXTRA[level]


def trunc_div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


class Port:
    def __init__(self, bloated, names, rect, radii, detail=1):
        layer = zone_writer.read_bloated(bloated)
        self.layer, self.rect, self.radii, self.detail = layer, [f32(v) for v in rect], radii, detail
        self.defs = {}
        k = 0
        for d in layer['definitions']:
            entries, v = [], 0
            for e in d['entries']:
                n = e['variant_count']
                entries.append(dict(e, level=entry_level(e['radius']), thresholds=d['thresholds'][v:v + n],
                                    flags=d['flags'][v:v + n], names=names[k + v:k + v + n]))
                v += n
            k += v
            self.defs[d['id']] = entries
        self.zones = layer['zones']
        for z in self.zones:
            h = z['height']
            z['ref'] = f32(math.floor(h + 0.5) if h >= 0 else -math.floor(-h + 0.5))
        self.map_rects = [[int(round(v / SIZE[level])) for v in rect] for level in range(5)]

    def touch(self, zone, level, x, y):
        if level == 0:
            r = [trunc_div(x, 2), trunc_div(y, 2)]
            r += [r[0] + 1, r[1] + 1]
        else:
            k = 1 << (level - 1)
            r = [x * k, y * k, x * k + k, y * k + k]
        c = zone['cell_rect']
        cut = [max(r[0], c[0]), max(r[1], c[1]), min(r[2], c[2]), min(r[3], c[3])]
        if cut[0] >= cut[2] or cut[1] >= cut[3]:
            return 0
        inside = False
        for cy in range(cut[1], cut[3]):
            for cx in range(cut[0], cut[2]):
                cls = zone_writer.cell_class(self.layer, zone, cx, cy)
                if cls == 1:
                    return 1
                inside = inside or cls == 3
        if not inside:
            return 0
        return 3 if cut == r else 1

    def too_close(self, windows, px, py, r, level, x, y):
        for k in range(level + 1, 5):
            q = (x & 1) + 2 * (y & 1)
            x, y = trunc_div(x, 2), trunc_div(y, 2)
            chunks = windows[k]

            def near(p):
                reach = f32(p['spacing'] + r)
                dx, dy = f32(p['x'] - px), f32(p['y'] - py)
                return f32(f32(dx * dx) + f32(dy * dy)) < f32(reach * reach)
            props, mask = chunks.get((x, y), ([], 0))
            if any(near(p) for p in props):
                return True
            mr = self.map_rects[k]
            if q == 1 and mr[1] < y:
                props, mask = chunks.get((x, y - 1), ([], 0))
                if mask & 1 and near(props[0]):
                    return True
            elif q == 0 and mr[0] < x:
                props, mask = chunks.get((x - 1, y), ([], 0))
                if mask & 2 and near(props[1 if mask & 1 else 0]):
                    return True
        return False

    def place_ok(self, px, py, flags):
        x0, y0, x1, y1 = self.rect
        if not (x0 <= px < x1 and y0 <= py < y1):
            return False
        assert flags & 0x40 and not flags & (0x1 | 0x8 | 0x10 | 0x80 | 0x100), 'flags outside the port'
        return not flags & 0x400  # every tile value is 0

    def populate(self, windows, level, x, y, output, out):
        """The chunk's props into windows[level]; placements appended to out when output."""
        c = f32(SIZE[level])
        cx0, cy0 = f32(c * x), f32(c * y)
        j = f32(c * 0.4)
        closed, mask, props = [False] * 5, 0, []
        layers = []
        for zone in self.zones:
            if not zone['def_id']:
                continue
            cls = self.touch(zone, level, x, y)
            if not cls:
                continue
            assert cls == 3, 'a chunk partly inside a zone is outside the port'
            for e in self.defs[zone['def_id']]:
                if e['level'] == level:
                    layers.append((zone, e))
        for zone, e in layers:
            if not e['variant_count']:
                continue
            rnd = Random(seed_of(x, y, level, zone['seed']))
            r = e['radius']
            m = f32(j - f32(2.0 * r))
            nx, ny = x ^ zone['seed'], y ^ zone['seed']
            for slot in range(5):
                if closed[slot]:
                    continue
                pattern = e['pattern']
                if pattern == 0:
                    ev = rnd.next_float()
                elif pattern == 1:
                    ev = f32(noise(nx, ny, 0.5) + noise(nx, ny, 0.125))
                elif pattern == 2:
                    ev = f32(2.0 * noise(nx, ny, 0.5))
                elif pattern == 3:
                    ev = f32(2.5 * noise(nx, ny, 0.5))
                else:
                    ev = 1.0
                if ev > 1.0:
                    continue
                if rnd.next_float() > f32(e['density'] * ev):
                    continue
                if pattern == 4:
                    ox = oy = f32(m + r)
                else:
                    ox = f32(f32(rnd.next_float() * m) + r)
                    oy = f32(f32(rnd.next_float() * m) + r)
                px = f32(f32(cx0 + f32(SLOTS[slot][0] * c)) + ox)
                py = f32(f32(cy0 + f32(SLOTS[slot][1] * c)) + oy)
                if level <= 3 and self.too_close(windows, px, py, r, level, x, y):
                    continue
                v = rnd.next_float()
                variant = next((k for k, t in enumerate(e['thresholds']) if v <= t), e['variant_count'] - 1)
                flags = e['flags'][variant]
                if not self.place_ok(px, py, flags):
                    continue
                scale = 1.0
                rnd.next_float()  # the angle
                if level > 0 and e['scale'] != 0.0:
                    t = rnd.next_float()
                    if not flags & 0x800:
                        t = f32(2.0 * t)
                    scale = quant_scale(e['scale'], t)
                name = e['names'][variant]
                props.append({'x': px, 'y': py, 'spacing': e['spacing']})
                if output and not flags & 0x2:
                    out.append((name, px, py, zone['ref'], f32(scale * self.radii.get(name, 0.0)), scale))
                closed[slot] = True
                mask |= 1 << slot
        if props:
            windows[level][(x, y)] = (props, mask)

    def collect(self, min_level, skip_flat):
        out, done = [], set()
        base = self.map_rects[min_level]
        w = 2 * half(min_level, self.detail)
        for ty in range(base[1], base[3], w):
            for tx in range(base[0], base[2], w):
                rects = {min_level: [tx, ty, min(base[2], tx + w), min(base[3], ty + w)]}
                for k in range(min_level + 1, 5):
                    f, mr = rects[k - 1], self.map_rects[k]
                    rects[k] = [max(mr[0], (f[0] >> 1) - 1), max(mr[1], (f[1] >> 1) - 1),
                                min(mr[2], (f[2] + 1) >> 1), min(mr[3], (f[3] + 1) >> 1)]
                windows = [dict() for _ in range(5)]
                for level in range(4, min_level - 1, -1):
                    x0, y0, x1, y1 = rects[level]
                    for y in range(y0, y1):
                        for x in range(x0, x1):
                            first = (level, x, y) not in done
                            self.populate(windows, level, x, y, first, out)
                            done.add((level, x, y))
        if skip_flat:
            out = [p for p in out if p[4] != 0.0]
        return out


def placement_bytes(placements):
    """The placements as the test compares them: name (UTF-16LE, terminated), then x, y, z,
    obstacle radius and scale as little-endian f32."""
    out = b''
    for name, x, y, z, w, s in placements:
        out += name.encode('utf-16-le') + b'\0\0' + struct.pack('<5f', x, y, z, w, s)
    return out
