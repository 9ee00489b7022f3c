"""Bloated path data written by hand from the byte layout, for the path module's tests.

A plane is described by slabs, bottom to top: (y_bottom, y_top, [trapezoid, ...]) with each
trapezoid (x_left_bottom, x_left_top, x_right_bottom, x_right_top), left to right and not
overlapping. The writer links trapezoids of touching slabs whose lines overlap, and builds a
point-location structure that reaches a trapezoid's sink only from inside it: Y nodes split the
slabs, X nodes the trapezoids of a slab, and every trapezoid is guarded by its two sides (what
lies outside every trapezoid ends in no node). Standard library only.
"""
import struct

MAGIC = 0xEEFE704C
VERSION = 12
NONE32 = 0xFFFFFFFF
NONE16 = 0xFFFF
FIRST_Y = 0x40000000
FIRST_SINK = 0x80000000


def rec(tag, body=b''):
    return struct.pack('<BI', tag, len(body)) + body


class Plane:
    def __init__(self, slabs, seeds=(), single_sink=False):
        self.slabs = slabs
        self.seeds = list(seeds)
        self.traps = []      # dicts, in slab order
        self.slab_of = []    # trapezoid index -> (slab, position)
        for s, (yb, yt, row) in enumerate(slabs):
            for i, (xlb, xlt, xrb, xrt) in enumerate(row):
                self.slab_of.append((s, i))
                self.traps.append({'above': [NONE32, NONE32], 'below': [NONE32, NONE32],
                                   'portal_left': NONE16, 'portal_right': NONE16,
                                   'y_top': yt, 'y_bottom': yb, 'x_left_top': xlt, 'x_right_top': xrt,
                                   'x_left_bottom': xlb, 'x_right_bottom': xrb})
        self._link()
        self.vertices = []
        self.x_nodes = []    # [start vertex, end vertex, child0, child1]
        self.y_nodes = []    # [vertex, child0, child1]
        self.sinks = []      # trapezoid index
        self.lists = []      # trapezoid indices
        self.portals = []    # [count, first, pair_map, id, flags]
        if single_sink:
            self.root_type = 2
            self.sinks.append(0)
        else:
            self.root_type = 1
            self._build_y(0, len(slabs) - 1)

    def index(self, slab, position):
        return self.slab_of.index((slab, position))

    def _link(self):
        for a, ta in enumerate(self.traps):
            above = []
            for b, tb in enumerate(self.traps):
                if tb['y_bottom'] != ta['y_top']:
                    continue
                lo = max(ta['x_left_top'], tb['x_left_bottom'])
                hi = min(ta['x_right_top'], tb['x_right_bottom'])
                if lo < hi:
                    above.append((tb['x_left_bottom'], b))
            above.sort()
            assert len(above) <= 2
            for k, (_, b) in enumerate(above):
                ta['above'][k] = b
                below = self.traps[b]['below']
                below[0 if below[0] == NONE32 else 1] = a
        for t in self.traps:  # below neighbours left to right
            ids = [i for i in t['below'] if i != NONE32]
            ids.sort(key=lambda i: self.traps[i]['x_left_top'])
            t['below'] = ids + [NONE32] * (2 - len(ids))

    def _vertex(self, x, y):
        self.vertices.append((x, y))
        return len(self.vertices) - 1

    def _y(self, y):
        self.y_nodes.append([self._vertex(0.0, y), NONE32, NONE32])
        return len(self.y_nodes) - 1

    def _x(self, top, bottom):
        self.x_nodes.append([self._vertex(*top), self._vertex(*bottom), NONE32, NONE32])
        return len(self.x_nodes) - 1

    # Nodes are numbered before their children, so the root is node 0 of its kind.
    def _build_y(self, lo, hi):
        if lo == hi:
            yb, yt, row = self.slabs[lo]
            upper = self._y(yt)            # above the slab: nothing
            lower = self._y(yb)
            self.y_nodes[upper][2] = FIRST_Y + lower
            self.y_nodes[lower][1] = self._build_x(lo, 0, len(row) - 1)  # below the slab: nothing
            return FIRST_Y + upper
        mid = (lo + hi) // 2
        node = self._y(self.slabs[mid][1])
        self.y_nodes[node][1] = self._build_y(mid + 1, hi)
        self.y_nodes[node][2] = self._build_y(lo, mid)
        return FIRST_Y + node

    def _build_x(self, slab, lo, hi):
        yb, yt, row = self.slabs[slab]
        if lo == hi:
            xlb, xlt, xrb, xrt = row[lo]
            left = self._x((xlt, yt), (xlb, yb))      # left of the left side: nothing
            right = self._x((xrt, yt), (xrb, yb))     # right of the right side: nothing
            self.x_nodes[left][3] = right
            self.sinks.append(self.index(slab, lo))
            self.x_nodes[right][2] = FIRST_SINK + len(self.sinks) - 1
            return left
        mid = (lo + hi) // 2
        _, _, xrb, xrt = row[mid]
        node = self._x((xrt, yt), (xrb, yb))
        self.x_nodes[node][2] = self._build_x(slab, lo, mid)
        self.x_nodes[node][3] = self._build_x(slab, mid + 1, hi)
        return node

    def add_portal(self, side, traps, pair_map, pid, flags=0):
        """A portal on the left or right side ('L'/'R') of the given trapezoid indices."""
        first = len(self.lists)
        self.lists.extend(traps)
        self.portals.append([len(traps), first, pair_map, pid, flags])
        for t in traps:
            self.traps[t]['portal_left' if side == 'L' else 'portal_right'] = len(self.portals) - 1

    def records(self):
        out = rec(0, struct.pack('<8I', len(self.seeds), len(self.vertices), len(self.traps), len(self.x_nodes),
                                 len(self.y_nodes), len(self.sinks), len(self.portals), len(self.lists)))
        out += rec(11, b''.join(struct.pack('<2f', *p) for p in self.seeds))
        out += rec(1, b''.join(struct.pack('<2f', *v) for v in self.vertices))
        body = b''
        for t in self.traps:
            body += struct.pack('<4I2H6f', t['above'][0], t['above'][1], t['below'][0], t['below'][1],
                                t['portal_left'], t['portal_right'], t['y_top'], t['y_bottom'],
                                t['x_left_top'], t['x_right_top'], t['x_left_bottom'], t['x_right_bottom'])
        out += rec(2, body)
        out += rec(3, struct.pack('<B', self.root_type))
        out += rec(4, b''.join(struct.pack('<4I', *n) for n in self.x_nodes))
        out += rec(5, b''.join(struct.pack('<3I', *n) for n in self.y_nodes))
        out += rec(6, b''.join(struct.pack('<I', s) for s in self.sinks))
        out += rec(10, b''.join(struct.pack('<I', t) for t in self.lists))
        out += rec(9, b''.join(struct.pack('<4HB', *p) for p in self.portals))
        return out


def obstacle_grid(rect, circles):
    """The grid body for circles (x, y, r) over rect, bucketed as the builder does."""
    import math
    x0, y0, x1, y1 = rect
    across = int(math.ceil((x1 - x0) / 1024.0))
    down = int(math.ceil((y1 - y0) / 1024.0))
    cells = [[] for _ in range(across * down)]
    for (x, y, r) in circles:
        if r == 0:
            continue
        left, right = max(x - r - 100, x0), min(x + r + 100, x1)
        bottom, top = max(y - r - 100, y0), min(y + r + 100, y1)
        if right <= left or top <= bottom:
            continue
        for row in range(int(math.floor((y1 - top) / 1024.0)), min(int(math.ceil((y1 - bottom) / 1024.0)), down)):
            for col in range(int(math.floor((left - x0) / 1024.0)), min(int(math.ceil((right - x0) / 1024.0)), across)):
                cells[row * across + col].append((x, y, r))
    return grid_body(across, down, cells)


def grid_body(across, down, cells):
    flat = [c for cell in cells for c in cell]
    body = struct.pack('<3H', across, down, len(flat))
    first = 0
    for cell in cells:
        body += struct.pack('<BH', len(cell), first)
        first += len(cell)
    body += b''.join(struct.pack('<3f', *c) for c in flat)
    return body


def path_data(planes, props=None, obstacles=None, checksum=(0, 0), sequence=1, start_points=(), magic=MAGIC,
              version=VERSION):
    out = struct.pack('<3I', magic, version, sequence)
    out += rec(7, struct.pack('<H', len(start_points)) + b''.join(struct.pack('<2f', *p) for p in start_points))
    body = struct.pack('<I', len(planes)) + b''.join(p.records() for p in planes)
    out += rec(8, body)
    if props is None:
        props = [0] * len(planes)
    out += rec(12, struct.pack('<H', len(props)) + b''.join(struct.pack('<H', p) for p in props))
    out += rec(13, obstacles if obstacles is not None else grid_body(0, 0, []))
    out += rec(14, struct.pack('<IB', *checksum))
    out += rec(255)
    return out
