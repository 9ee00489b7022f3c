"""Zone layers in the Stripped and Bloated forms, and a reader of the Bloated form, written from the
byte layouts alone (standard library only).

Layer(definitions, textures, zones): definitions are Definition(id, entries, name), an entry is
Entry(radius, variants, fade_class, spacing, density, scale, pattern) with variants a list of
(name, threshold, flags); textures are (name index, size code) pairs; zones are Zone(def_id, seed,
vertices, q, height, cell_offset, cell_rect). stripped() and bloated() give the bytes; names() the
dependency-name list (UTF-16LE, each name terminated, an empty name at the end); read_bloated(b)
parses a Bloated layer into plain dicts and lists.
"""
import struct

SIGNATURE = 0x59220320
VERSION = 10


class Entry:
    def __init__(self, radius, variants, fade_class=1, spacing=0.0, density=0.5, scale=0.25, pattern=0):
        self.radius, self.variants = radius, variants
        self.fade_class, self.spacing, self.density, self.scale, self.pattern = fade_class, spacing, density, scale, pattern


class Definition:
    def __init__(self, id, entries, name='', variant_total=None):
        self.id, self.entries, self.name = id, entries, name
        self.variant_total = variant_total  # None: the sum of the variant counts


class Zone:
    def __init__(self, def_id, seed, vertices, q=0, height=None, cell_offset=0, cell_rect=(0, 0, 0, 0)):
        self.def_id, self.seed, self.vertices, self.q = def_id, seed, vertices, q
        self.height = height if height is not None else q * 0.762939453125 - 25000.0
        self.cell_offset, self.cell_rect = cell_offset, cell_rect


def height_of(q):
    return struct.unpack('<f', struct.pack('<f', q * 3125 / 4096 - 25000))[0]


def def_arrays(d):
    a = d.entries
    out = b''.join(struct.pack('<I', e.fade_class) for e in a)
    out += b''.join(struct.pack('<f', e.radius) for e in a)
    out += b''.join(struct.pack('<f', e.spacing) for e in a)
    out += b''.join(struct.pack('<f', e.density) for e in a)
    out += b''.join(struct.pack('<f', e.scale) for e in a)
    out += bytes(e.pattern for e in a)
    out += b''.join(struct.pack('<I', len(e.variants)) for e in a)
    out += b''.join(struct.pack('<f', v[1]) for e in a for v in e.variants)
    out += b''.join(struct.pack('<I', v[2]) for e in a for v in e.variants)
    return out


def variant_total(d):
    return d.variant_total if d.variant_total is not None else sum(len(e.variants) for e in d.entries)


def envelope(tag, body):
    return struct.pack('<BI', tag, len(body)) + body


def texture_body(textures):
    body = struct.pack('<B', len(textures))
    body += b''.join(struct.pack('<I', t[0]) for t in textures)
    codes = bytearray((len(textures) + 1) // 2)
    for k, t in enumerate(textures):
        codes[k // 2] |= (t[1] & 15) << (4 if k % 2 else 0)
    return body + bytes(codes)


class Layer:
    def __init__(self, definitions=(), textures=(), zones=(), cells=b'', version=VERSION):
        self.definitions, self.textures, self.zones = list(definitions), list(textures), list(zones)
        self.cells, self.version = cells, version

    def names(self):
        out = b''
        for d in self.definitions:
            for e in d.entries:
                for v in e.variants:
                    out += v[0].encode('utf-16-le') + b'\0\0'
        return out + b'\0\0'

    def stripped(self):
        out = struct.pack('<IB', SIGNATURE, self.version)
        out += struct.pack('<BI', 1, len(self.definitions))
        for d in self.definitions:
            out += struct.pack('<I', d.id) + d.name.encode('utf-16-le') + b'\0\0'
            out += struct.pack('<II', len(d.entries), variant_total(d)) + def_arrays(d)
        out += envelope(2, texture_body(self.textures))
        out += struct.pack('<BI', 3, len(self.zones))
        for z in self.zones:
            out += struct.pack('<IBHI', z.def_id, z.seed, z.q, len(z.vertices))
            out += b''.join(struct.pack('<ff', x, y) for x, y in z.vertices)
        return out + envelope(255, b'')

    def bloated(self):
        out = struct.pack('<II', SIGNATURE, self.version)
        body = struct.pack('<I', len(self.definitions))
        for d in self.definitions:
            body += struct.pack('<III', d.id, len(d.entries), variant_total(d)) + def_arrays(d)
        out += envelope(1, body)
        out += envelope(2, texture_body(self.textures))
        body = struct.pack('<I', len(self.zones))
        for z in self.zones:
            body += struct.pack('<IBfI', z.def_id, z.seed, z.height, len(z.vertices))
            body += b''.join(struct.pack('<ff', x, y) for x, y in z.vertices)
            body += struct.pack('<I4i', z.cell_offset, *z.cell_rect)
        out += envelope(3, body)
        out += envelope(4, self.cells)
        return out + envelope(255, b'')


class Cursor:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.at)
        self.at += struct.calcsize('<' + fmt)
        return values

    def record(self, tag):
        got, length = self.take('BI')
        assert got == tag, 'tag %d where %d belongs' % (got, tag)
        body = Cursor(self.data[self.at:self.at + length])
        assert len(body.data) == length, 'record past the data'
        self.at += length
        return body


def read_bloated(data):
    c = Cursor(data)
    signature, version = c.take('II')
    assert signature == SIGNATURE and version == VERSION
    layer = {'definitions': [], 'textures': [], 'zones': []}
    body = c.record(1)
    for _ in range(body.take('I')[0]):
        id, a, d = body.take('III')
        entries = [dict() for _ in range(a)]
        for field, fmt in (('fade_class', 'I'), ('radius', 'f'), ('spacing', 'f'), ('density', 'f'),
                           ('scale', 'f'), ('pattern', 'B'), ('variant_count', 'I')):
            for e, value in zip(entries, body.take(str(a) + fmt) if a else ()):
                e[field] = value
        thresholds = list(body.take(str(d) + 'f')) if d else []
        flags = list(body.take(str(d) + 'I')) if d else []
        layer['definitions'].append({'id': id, 'entries': entries, 'thresholds': thresholds, 'flags': flags})
    assert body.at == len(body.data), 'definition record longer than its definitions'
    body = c.record(2)
    count = body.take('B')[0]
    indexes = list(body.take(str(count) + 'I')) if count else []
    codes = body.data[body.at:body.at + (count + 1) // 2]
    layer['textures'] = [(indexes[k], (codes[k // 2] >> (4 if k % 2 else 0)) & 15) for k in range(count)]
    body = c.record(3)
    for _ in range(body.take('I')[0]):
        def_id, seed, height, n = body.take('IBfI')
        vertices = [body.take('ff') for _ in range(n)]
        offset, x0, y0, x1, y1 = body.take('I4i')
        layer['zones'].append({'def_id': def_id, 'seed': seed, 'height': height, 'vertices': vertices,
                               'cell_offset': offset, 'cell_rect': (x0, y0, x1, y1)})
    assert body.at == len(body.data), 'zone record longer than its zones'
    layer['cells'] = c.record(4).data
    c.record(255)
    assert c.at == len(data), 'bytes after the end record'
    return layer


def cell_class(layer, zone, x, y):
    """The 2-bit class of cell (x, y) (cell coordinates) of a parsed zone."""
    x0, y0, x1, y1 = zone['cell_rect']
    column = x - x0
    index = zone['cell_offset'] + (y - y0) * ((x1 - x0) // 4) + column // 4
    return (layer['cells'][index] >> (6 - 2 * (column % 4))) & 3
