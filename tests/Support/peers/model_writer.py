"""Writes expanded model files for the model loader's tests and fuzz corpora, from the byte
layouts alone.

A model file is a chunked container: b"fffq", a type byte (2 or 5), then chunks {u32 id, u32
size, data}, all little-endian. Chunk 4000 holds the geometry, 4001 the skeleton, 4009 the
cameras; 4005, 4006, 4008, 4013 and 4014 are name lists {u32 count, count zero-terminated UTF-16
strings}. Run as a program with a folder argument it writes the fuzz seeds there.
"""
import math
import struct
import sys

GEOMETRY, SKELETON, GEOMETRY_FILES, SOUND_PATHS = 4000, 4001, 4005, 4006
SKELETON_FILES, CAMERAS, GEOMETRY_NAMES, SKELETON_NAMES_2 = 4008, 4009, 4013, 4014
VERSION = 38


def container(chunks, riff_type=2):
    out = bytearray(b"fffq" + bytes([riff_type]))
    for cid, data in chunks:
        out += struct.pack("<II", cid, len(data)) + data
    return bytes(out)


def name_list(names):
    out = struct.pack("<I", len(names))
    for n in names:
        out += n.encode("utf-16-le") + b"\0\0"
    return out


def track(times, values, fmt):
    """{n x u32 times, n x values}: the key body of one track."""
    return b"".join(struct.pack("<I", t) for t in times) + b"".join(struct.pack(fmt, *v) for v in values)


def keyed_tracks(tracks, fmt):
    """tracks: list of (key, times, values)."""
    return b"".join(struct.pack("<II", key, len(times)) + track(times, values, fmt) for key, times, values in tracks)


def skeleton(sequences=((0, 7, 0, 1000, 0, 0, 0, 1.5),), bounds=(), transforms=None, action_points=(),
             vis_tracks=(), events=(), transform_refs=(), sound_events=(), sound_files=(), tex_anims=(),
             colour=(), cloud_scale=(), scalar=(), byte=(), float4=(), attach=(), flags=0, distance=0.0,
             last_pop=0, signatures=(0x11, 0x22), file_flags=0, version=VERSION, seq_count=None, transform_count=None):
    """sequences: (skel index, key, start, end, first event, end event, loop offset, value).
    transforms: list of (pivot, flags, pos keys [(t, (x,y,z))], rot keys [(t, (x,y,z,w))], scale keys).
    vis_tracks: (channel, initial, times). events: (time ticks, key byte).
    sound_events: (sequence index, time, path index, min distance, (x, y, z)).
    sound_files: (path index, word, key). tex_anims: (base, flags, key, trans keys, scale keys).
    attach: (time, kind, name index)."""
    if transforms is None:
        transforms = [((0.0, 0.0, 0.0), 0, [], [], [])]
    body = b"".join(struct.pack("<Ifff", *b) for b in bounds)
    body += b"".join(struct.pack("<IfffII", *a) for a in action_points)
    body += b"".join(struct.pack("<fffI", *t[0], t[1]) for t in transforms)
    for _, _, pos, rot, scale in transforms:
        body += struct.pack("<HHH", len(pos), len(rot), len(scale))
        body += track([k[0] for k in pos], [k[1] for k in pos], "<fff")
        body += track([k[0] for k in rot], [k[1] for k in rot], "<ffff")
        body += track([k[0] for k in scale], [k[1] for k in scale], "<fff")
    for channel, initial, times in vis_tracks:
        body += struct.pack("<III", channel, len(times), initial) + b"".join(struct.pack("<I", t) for t in times)
    body += b"".join(struct.pack("<I", e[0]) for e in events) + bytes(e[1] for e in events)
    body += b"".join(struct.pack("<BIIIBBIf", *s) for s in sequences)
    for words, ids in transform_refs:
        body += struct.pack("<IIII", *words, len(ids)) + b"".join(struct.pack("<I", i) for i in ids)
    body += b"".join(struct.pack("<I", e[0]) for e in sound_events)
    body += b"".join(struct.pack("<iIfhhh", e[1], e[2], e[3], *e[4]) for e in sound_events)
    body += b"".join(struct.pack("<III", *f) for f in sound_files)
    body += b"".join(struct.pack("<fffII", *a[0], a[1], a[2]) for a in tex_anims)
    for a in tex_anims:
        body += struct.pack("<HH", len(a[3]), len(a[4]))
        body += track([k[0] for k in a[3]], [k[1] for k in a[3]], "<fff")
        body += track([k[0] for k in a[4]], [k[1] for k in a[4]], "<fff")
    body += keyed_tracks(colour, "<BBBB") + keyed_tracks(cloud_scale, "<f") + keyed_tracks(scalar, "<f")
    body += keyed_tracks(byte, "<B") + keyed_tracks(float4, "<ffff")
    body += b"".join(struct.pack("<i", a[0]) for a in attach) + b"".join(struct.pack("<II", a[1], a[2]) for a in attach)
    header = struct.pack("<IIIIIIIIfIIIiIIHHIIIIHHBBBB", version, 0, flags, *signatures, len(bounds),
                         len(sequences) if seq_count is None else seq_count, file_flags, distance, 0, 0,
                         len(transforms) if transform_count is None else transform_count, last_pop,
                         len(action_points), len(vis_tracks), len(events), len(attach), len(sound_events),
                         len(sound_files), len(tex_anims), 0, len(colour), len(transform_refs), len(cloud_scale),
                         len(scalar), len(byte), len(float4))
    assert len(header) == 88
    return header + body


def geoset(material=0, indices=(0, 1, 2), vertices=3, fvf=0x0015, levels=None, groups=(3,), transforms=(0,),
           seams=0, flag=0, vertex_bytes=None):
    """A geoset record; levels: (c1 indices, c2 indices), each None to share the level before.
    groups: the transform count of each vertex group, whose transforms follow one after the other
    (the default lists more than it gives: no model builds from it; vertex_data's vertices and
    groups=(1,) make one that does)."""
    l1, l2 = levels if levels else (None, None)
    c0 = len(indices)
    c1 = c0 if l1 is None else len(l1)
    c2 = c1 if l2 is None else len(l2)
    out = struct.pack("<HHIIIIIIII", material, flag, c0, c1, c2, vertices, fvf, len(groups), len(transforms), seams)
    out += b"".join(struct.pack("<H", i) for i in indices)
    if l1 is not None:
        out += b"".join(struct.pack("<H", i) for i in l1)
    if l2 is not None:
        out += b"".join(struct.pack("<H", i) for i in l2)
    stride = stride_of(fvf)
    out += vertex_bytes if vertex_bytes is not None else bytes(range(256)) * (vertices * stride // 256) + bytes(
        (vertices * stride) % 256)
    out += b"".join(struct.pack("<I", g) for g in groups) + b"".join(struct.pack("<I", t) for t in transforms)
    return out + bytes(12 * seams)


def vertex_data(fvf, vertices, group_count=1):
    """Vertices of a model vertex format word that a model builds from: small positions, vertex i in
    group i % group_count, unit normals and tangents, white, texture coordinates in [0, 1]."""
    out = b""
    for i in range(vertices):
        out += struct.pack("<fff", i, i * 2.0, -i) if fvf & 1 else b""
        out += struct.pack("<I", i % group_count) if fvf & 2 else b""
        out += struct.pack("<fff", 0, 0, -1) if fvf & 4 else b""
        out += struct.pack("<I", 0xFFFFFFFF) if fvf & 8 else b""
        out += struct.pack("<fff", 1, 0, 0) * bin(fvf & 0x3000).count("1")
        out += struct.pack("<ff", i * 0.25 % 1.0, 0.5) * bin(fvf & 0xFF0).count("1")
    assert len(out) == vertices * stride_of(fvf)
    return out


def stride_of(fvf):
    """Bytes of one vertex of a model vertex format word, in the graphics core's layout."""
    size = 12 if fvf & 1 else 0
    size += 4 if fvf & 2 else 0
    size += 12 if fvf & 4 else 0
    size += 4 if fvf & 8 else 0
    size += 12 * bin(fvf & 0x3000).count("1")
    size += 8 * bin(fvf & 0xFF0).count("1")
    return size


def layered(materials=((0, 1, 0, 0, 1),), textures=((0, 0, 0, 0, 0),), formats=None):
    """materials: (flags, shader, value, pixel shader, texture count);
    textures: (file flags u16, slot i8, transform hash, op, file ref)."""
    out = b"".join(struct.pack("<BBIBB", *m) for m in materials)
    out += b"".join(struct.pack("<H", t[0]) for t in textures) + b"".join(struct.pack("<b", t[1]) for t in textures)
    out += b"".join(struct.pack("<I", t[2]) for t in textures) + bytes(t[3] for t in textures)
    out += bytes(t[4] for t in textures)
    if formats is not None:
        out += bytes(formats)
    return out


def binary(materials=(), textures=(), formats=None, consts=(), transforms=()):
    """materials: (flags, material name index, colour key, texture count, const count, transform count);
    textures: (flags, file ref); consts: (flags, key, name); transforms: (hash, value)."""
    out = b"".join(struct.pack("<BBIBBB", *m) for m in materials)
    out += b"".join(struct.pack("<H", t[0]) for t in textures) + bytes(t[1] for t in textures)
    if formats is not None:
        out += bytes(formats)
    out += b"".join(struct.pack("<II", c[0], c[1]) for c in consts)
    out += b"".join(c[2].encode() + b"\0" for c in consts)
    return out + b"".join(struct.pack("<II", *t) for t in transforms)


def cloth(vertices=4, locked=2, texsets=1, indices=(0, 1, 2, 1, 3, 2), rigid=8, weight=1.0, flags=0x02,
          soft=0, edges0=((0, 1),), edges1=(), coarse_vertices=0, coarse_indices=(), a=0, b=0, m=0, lists=None,
          colliders=()):
    """An expanded cloth record (no coarse level by default: flag 0x02). lists: the a + b words of
    lists A and B (one transform a group by default); colliders: (transform, type) of the m records."""
    v = vertices if flags & 0x40 else locked
    t = vertices - coarse_vertices if not flags & 0x02 else 0
    out = struct.pack("<IIIBfBBBHIIIHHHHI", a, b, 0, flags, weight, rigid, 0, texsets, vertices, len(indices), locked,
                      m, soft, len(edges0), len(edges1), coarse_vertices, len(coarse_indices))
    assert len(out) == 46
    lists = lists if lists is not None else (1,) * a + (0,) * b
    out += b"".join(struct.pack("<I", x) for x in lists) + bytes(4 * v) + bytes((12 + 8 * texsets) * vertices)
    records = [struct.pack("<II3f3ff", t, k, 0, 0, 0, 0, 0, 1, 10.0) for t, k in colliders] + [bytes(36)] * (m - len(colliders))
    out += b"".join(struct.pack("<H", i) for i in indices) + b"".join(records) + bytes(4 * soft)
    for edges in (edges0, edges1):
        out += b"".join(struct.pack("<HH", *e) for e in edges) + b"".join(struct.pack("<f", 1.0) for _ in edges)
    out += b"".join(struct.pack("<H", i) for i in coarse_indices)
    return out + bytes(12 * t) + bytes(6 * t)


def cloud_body(scale=1.0, lifetime=(1.0, 2.0), flipbook=(0, 0, 0, 0), fps=0.0, scale_key=0, drag=0.0,
               force=(0.0, 0.0, 0.0), acceleration=(0.0, 0.0, 0.0)):
    """The 68 bytes of an emitter system from offset 12 (the particles live 1 to 2 s by default)."""
    return struct.pack("<IfIf3f3f2f4If", scale_key, scale, 0, drag, *force, *acceleration, *lifetime, *flipbook, fps)


def emitter_body(kind=0, period=0.1, radius=(0.0, 0.0), velocity=(0.0, 0.0, 0.0), inherit=(0.0, 0.0),
                 normal=(0.0, 0.0), random=(0.0, 0.0), mass=(1.0, 1.0)):
    """The 60 bytes of an emitter from offset 20."""
    return struct.pack("<If2f3f2f2f2f2f", kind, period, *radius, *velocity, *inherit, *normal, *random, *mass)


def streak(system=0, emitter=0, flags=0, points=(0, 0), velocity=((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)), life=1.0,
           period=0.25, tex_scale=1.0, key=0):
    """An 84-byte streak record: an emitter of its system, its ends at two action points."""
    return (struct.pack("<III2I3f3f", flags, system, emitter, *points, *velocity[0], *velocity[1]) + bytes(24) +
            struct.pack("<fffI", life, period, tex_scale, key))


def geometry(geosets=None, layered_block=None, layered_counts=(1, 1), binary_block=b"", binary_counts=(0, 0, 0, 0),
             lights=(), light_anims=(), cloths=None, lightning=None, collisions=(), extra=(), streak_systems=(),
             streaks=0, visibility=(), clouds=(), emitters=(), obstacles=(), flags=0, file_flags=0,
             reduce=(0.0, 0.0), format_flag=0, version=VERSION, geoset_count=None, trailing=b""):
    """Chunk 4000. lights: (kind, r, g, b, intensity, near, far, (x, y, z)).
    light_anims: (light id, [colour keys (sec, (r,g,b))], [intensity (sec, v)], [near], [far]).
    cloths: list of cloth records. lightning: (systems [(sources, targets[, segments[, (life min, max)]])]),
    their sources firing at the least period.
    collisions: (indices, positions). extra: (word, n u16s, m 12-byte rows).
    streak_systems: transform index each. clouds: (transform, material, emitter count[, 68 bytes from offset 12]).
    emitters: action point byte each. obstacles: type each."""
    if geosets is None:
        geosets = [geoset()]
    if layered_block is None:
        layered_block = layered()
    sect = flags | (0x20 if cloths is not None else 0) | (0x80 if lightning is not None else 0)
    body = b"".join(struct.pack("<BBBBffffff", l[0], l[1], l[2], l[3], l[4], l[5], l[6], *l[7]) for l in lights)
    for lid, *keys in light_anims:
        body += struct.pack("<IIIIII", lid, 0, *[len(k) for k in keys])
        fmts = ("<BBB", "<f", "<f", "<f")
        for k, fmt in zip(keys, fmts):
            body += b"".join(struct.pack("<f", t) for t, _ in k)
            body += b"".join(struct.pack(fmt, *(v if isinstance(v, tuple) else (v,))) for _, v in k)
    body += layered_block + binary_block
    if cloths is not None:
        data = b"".join(cloths)
        body += struct.pack("<II", len(data), len(cloths)) + data
    if lightning is not None:
        body += b"".join(bytes(8) + struct.pack("<ff", *(more[1] if len(more) > 1 else (0.0, 0.0))) + bytes(4) +
                         struct.pack("<I", more[0] if more else 0) + bytes(16) + struct.pack("<II", s, t)
                         for s, t, *more in lightning)
        body += bytes(24 * sum(s for s, *_ in lightning)) + bytes(16 * sum(t for _, t, *_ in lightning))
    body += b"".join(geosets)
    for idx, pos in collisions:
        body += struct.pack("<II", len(idx), len(pos)) + b"".join(struct.pack("<H", i) for i in idx)
        body += b"".join(struct.pack("<fff", *p) for p in pos)
    for word, n, m in extra:
        body += struct.pack("<III", word, n, m) + bytes(2 * n + 12 * m)
    body += b"".join(struct.pack("<IIiI", 0, 0, t, 0) for t in streak_systems)
    body += b"".join(streak(emitter=i) for i in range(streaks)) if isinstance(streaks, int) else b"".join(streaks)
    for objs in visibility:
        body += struct.pack("<I", len(objs)) + b"".join(struct.pack("<II", *o) for o in objs)
    block = b"".join(struct.pack("<Iii", 0, c[0], c[1]) + (c[3] if len(c) > 3 else cloud_body()) +
                     struct.pack("<II", c[2], c[4] if len(c) > 4 else 0) for c in clouds)
    block += b"".join(struct.pack("<IfffI", 0, 1.0, 2.0, 3.0, e) + emitter_body() if isinstance(e, int)
                      else struct.pack("<IfffI", 0, 1.0, 2.0, 3.0, e[0]) + e[1] for e in emitters)
    block += bytes(20 * len(obstacles)) + b"".join(struct.pack("<I", o) for o in obstacles)
    body += block + trailing
    lc, lt = layered_counts
    bc, bconst, btex, bxf = binary_counts
    header = struct.pack("<IIIIIIBBHBBHIIffBBBBIIIIIIHHHH", version, 0, sect, 0xAAAA, 0xBBBB, 0, lc, bc, bconst, lt,
                         btex, bxf, format_flag, file_flags, reduce[0], reduce[1], len(lights), len(streak_systems),
                         streaks if isinstance(streaks, int) else len(streaks), 0, len(block), len(clouds), len(emitters), len(obstacles),
                         len(geosets) if geoset_count is None else geoset_count, len(visibility), len(collisions),
                         len(extra), len(light_anims), len(lightning or ()))
    assert len(header) == 84
    return header + body


def cameras(records, version=1):
    """records: (key, pos, rot, value, pos keys [(sec, (x,y,z))], rot keys [(sec, (x,y,z,w))], value keys [(sec, v)])."""
    out = struct.pack("<II", version, len(records))
    for key, pos, rot, value, pk, rk, vk in records:
        out += struct.pack("<IffffffffIII", key, *pos, *rot, value, len(pk), len(rk), len(vk))
        for keys, fmt in ((pk, "<fff"), (rk, "<ffff"), (vk, "<f")):
            out += b"".join(struct.pack("<f", t) for t, _ in keys)
            out += b"".join(struct.pack(fmt, *(v if isinstance(v, tuple) else (v,))) for _, v in keys)
    return out


def full_skeleton():
    return skeleton(
        sequences=[(0, 7, 0, 1000, 0, 2, 100, 1.5), (0, 9, 1000, 1000, 2, 2, 0, 0.0)],
        bounds=[(0, 10.0, 50.0, 5.0), (2, 20.0, 60.0, 0.0)],
        transforms=[((0.0, 0.0, 0.0), 0, [(0, (1.0, 2.0, 3.0)), (500, (4.0, 5.0, 6.0))], [(0, (0.0, 0.0, 0.0, 1.0))], []),
                    ((1.0, 0.0, 0.0), 1, [], [], [(10, (1.0, 1.0, 1.0))])],
        action_points=[(0x41 + i, 0.0, 1.0, 2.0 + i, 1, 0) for i in range(4)], vis_tracks=[(3, 1, [10, 20, 30])], events=[(100, 5), (200, 6)],
        transform_refs=[((1, 2, 3), [1, 2, 0])], sound_events=[(0, 10, 0, 100.0, (1, 2, 3))],
        sound_files=[(0, 0, 0x51)], tex_anims=[((0.0, 0.0, 0.0), 0, 0x61, [(0, (0.1, 0.2, 0.3))], [])],
        colour=[(1, [0, 10], [(1, 2, 3, 4), (5, 6, 7, 8)])], cloud_scale=[(2, [0], [(1.0,)])],
        scalar=[(3, [0, 5], [(0.5,), (0.25,)])], byte=[(4, [7], [(9,)])], float4=[(5, [1], [(1.0, 2.0, 3.0, 4.0)])],
        attach=[(50, 1, 0)], flags=1)


def built_geoset():
    """One triangle on transform 0 that a model builds from."""
    return geoset(groups=(1,), vertex_bytes=vertex_data(0x0015, 3))


def full_geometry():
    return geometry(
        lights=[(0, 255, 128, 0, 1.0, 2.0, 3.0, (1.0, 2.0, 3.0))],
        light_anims=[(1, [(0.0, (1, 2, 3)), (0.5, (4, 5, 6))], [(0.25, 2.0)], [], [(1.0, 9.0)])],
        geosets=[built_geoset(), geoset(indices=(0, 1, 2, 2, 1, 3), vertices=4, fvf=0x1037, levels=((0, 1, 2), None),
                                        groups=(2, 2), transforms=(0, 1, 1, 0), vertex_bytes=vertex_data(0x1037, 4, 2))],
        cloths=[cloth()], lightning=[(1, 2)], collisions=[((0, 1, 2), [(0, 0, 0), (1, 0, 0), (0, 1, 0)])],
        extra=[(1, 2, 1)], streak_systems=[1], streaks=1, visibility=[[(0, 1), (2, 0), (4, 0), (3, 3)]],
        clouds=[(-1, 0, 2)], emitters=[3, 1], obstacles=[2, 9])


def files():
    """Name -> whole model file, for the fuzz seeds."""
    plain = [(GEOMETRY_FILES, name_list(["tex0.dds"])), (SOUND_PATHS, name_list(["step.wav"])),
             (SKELETON_NAMES_2, name_list(["hand"])), (GEOMETRY_NAMES, name_list(["part"]))]
    return {
        "full": container(plain + [(SKELETON, full_skeleton()), (GEOMETRY, full_geometry()),
                                   (CAMERAS, cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [(0.0, (1, 2, 3))],
                                                       [(0.0, (0, 0, 0, 1)), (0.5, (0, 0, 1, 0))], [(0.1, 2.0)])]))]),
        "minimal": container([(GEOMETRY_FILES, name_list(["t"])), (SKELETON, skeleton()),
                              (GEOMETRY, geometry(geosets=[built_geoset()]))]),
        # Without a skeleton: no sequence, so a model of it is the placeholder ring.
        "geometry-only": container([(GEOMETRY_FILES, name_list(["t"])), (GEOMETRY, geometry(geosets=[built_geoset()]))], 5),
        # A model that builds, whose layers take blit slots (format bytes 2 and 3: slots 1 and 2):
        # a cube map, and a 2-D texture with its second texture (bit 0x20: the next path).
        "blit-slots": container([(GEOMETRY_FILES, name_list(["t0.dds", "t1.dds", "t2.dds"])), (SKELETON, skeleton()),
                                 (GEOMETRY, geometry(geosets=[geoset(groups=(1,))],
                                                     layered_block=layered(materials=((0, 1, 0, 0, 2),),
                                                                           textures=((0, 0, 0, 0, 0x80), (0, 0, 0, 0, 1)),
                                                                           formats=(2, 0x23)),
                                                     layered_counts=(1, 2), format_flag=1))]),
    }


class _Block:
    """A little-endian block whose offset words count from their own position."""

    def __init__(self):
        self.data = bytearray()
        self.links = []  # (word position, target label)
        self.labels = {}

    def here(self, label):
        self.labels[label] = len(self.data)

    def word(self, value):
        self.data += struct.pack("<I", value & 0xFFFFFFFF)

    def link(self, label):
        self.links.append((len(self.data), label))
        self.data += b"\0\0\0\0"

    def done(self):
        for at, label in self.links:
            struct.pack_into("<I", self.data, at, (self.labels[label] - at) & 0xFFFFFFFF)
        return bytes(self.data)


def qmet(effects=((5, 1, [(12, 1, 0, 0x1, -2)]),), binaries=(), entries=None, textures=("tex\\a.dds",),
         colors=(0xFF00FF00,), const_names=("Glow",), const_values=((1.0, 2.0, 3.0, 4.0),), file_ids=False,
         version=1, magic=b"QMET", limit=0):
    """effects: (key, effect flags, layers [(op, kind, index, flag word, slot)]), keys ascending.
    binaries: rows of the binary material table (paths, or ids with file_ids).
    entries: per effect, per binary row: (material path or id, [(kind, index)], [(name index, kind, value index)])."""
    if entries is None:
        entries = [[("", [], []) for _ in binaries] for _ in effects]
    b = _Block()
    b.data += magic
    b.word(version)
    b.word(limit)
    b.word(1 if file_ids else 0)
    b.word(len(effects))
    b.link("keys")
    b.word(0)
    b.link("effects")
    b.word(len(binaries))
    b.link("binaries")
    b.link("entries")
    b.word(0)
    b.link("names")
    b.word(len(textures))
    b.link("textures")
    b.word(len(colors))
    b.link("colors")
    b.word(0)
    b.link("values")
    assert len(b.data) == 76

    def string16(label, text):
        b.here(label)
        b.data += text.encode("utf-16-le") + b"\0\0"

    b.here("keys")
    for key, _, _ in effects:
        b.word(key)
    b.here("effects")
    for i in range(len(effects)):
        b.link("effect%d" % i)
    for i, (_, flags, layers) in enumerate(effects):
        b.here("effect%d" % i)
        b.word(flags)
        b.word(len(layers))
        for part in range(5):
            b.link("effect%d.%d" % (i, part))
        for part in range(5):
            b.here("effect%d.%d" % (i, part))
            for layer in layers:
                b.word(layer[part])
    b.here("binaries")
    for i, row in enumerate(binaries):
        if file_ids:
            b.word(row)
        else:
            b.link("binary%d" % i)
    if not file_ids:
        for i, row in enumerate(binaries):
            string16("binary%d" % i, row)
    b.here("entries")
    for i in range(len(effects)):
        b.link("row%d" % i)
    for i, row in enumerate(entries):
        b.here("row%d" % i)
        for r, (material, texs, consts) in enumerate(row):
            if file_ids:
                b.word(material)
            else:
                b.link("mat%d.%d" % (i, r))
            b.word(len(texs))
            b.link("tk%d.%d" % (i, r))
            b.link("ti%d.%d" % (i, r))
            b.word(len(consts))
            b.link("cn%d.%d" % (i, r))
            b.link("ck%d.%d" % (i, r))
            b.link("cv%d.%d" % (i, r))
        for r, (material, texs, consts) in enumerate(row):
            if not file_ids:
                string16("mat%d.%d" % (i, r), material)
            for label, values in (("tk", [t[0] for t in texs]), ("ti", [t[1] for t in texs]),
                                  ("cn", [c[0] for c in consts]), ("ck", [c[1] for c in consts]),
                                  ("cv", [c[2] for c in consts])):
                b.here("%s%d.%d" % (label, i, r))
                for v in values:
                    b.word(v)
    b.here("names")
    for i in range(len(const_names)):
        b.link("name%d" % i)
    for i, name in enumerate(const_names):
        b.here("name%d" % i)
        b.data += name.encode() + b"\0"
    b.here("textures")
    for i, tex in enumerate(textures):
        if file_ids:
            b.word(tex)
        else:
            b.link("tex%d" % i)
    if not file_ids:
        for i, tex in enumerate(textures):
            string16("tex%d" % i, tex)
    b.here("colors")
    for c in colors:
        b.word(c)
    b.here("values")
    for v in const_values:
        b.data += struct.pack("<ffff", *v)
    return b.done()


def dd_encode(values):
    """Unsigned delta-delta code of ascending u32 values."""
    out, last, prev = bytearray(), 0, 0
    for d in values:
        diff = (d - (2 * last - prev)) & 0xFFFFFFFF
        if diff >= 0x80000000:
            sign, v = 0, (-diff) & 0xFFFFFFFF
        else:
            sign, v = 0x40, diff
        if v == 0x80000000:
            sign, v = 0x40, diff
        parts = [v & 0x3F, (v >> 6) & 0x7F, (v >> 13) & 0x7F, (v >> 20) & 0x7F, v >> 27]
        while len(parts) > 1 and parts[-1] == 0:
            parts.pop()
        out.append(parts[0] | sign | (0x80 if len(parts) > 1 else 0))
        for i, part in enumerate(parts[1:], 1):
            out.append(part | (0x80 if i < len(parts) - 1 and i < 4 else 0))
        prev, last = last, d
    return bytes(out)


def sd_encode(value, previous):
    """Signed delta code of one u16 relative to the previous one (bit 6: minus)."""
    up = (value - previous) & 0xFFFF
    down = (previous - value) & 0xFFFF
    minus, v = (0x40, down) if down < up else (0, up)
    parts = [v & 0x3F, (v >> 6) & 0x7F, v >> 13]
    while len(parts) > 1 and parts[-1] == 0:
        parts.pop()
    out = bytearray([parts[0] | minus | (0x80 if len(parts) > 1 else 0)])
    for i, part in enumerate(parts[1:], 1):
        out.append(part | (0x80 if i < len(parts) - 1 else 0))
    return bytes(out)


def skeleton_packed(sequences=((7, 0, 1000, 0, 0, 1.5, 0),), bounds=(), transforms=None, action_points=None,
                    events=None, transform_refs=None, sounds=None, sound_files=(), wide_sounds=False, colour=None,
                    tex_anims=None, scalar=None, byte=None, float4=None, attach=None, vis=None, cloud_scale=None,
                    last_pop=0, signatures=(0x11, 0x22), class_flags=0x77, distance=0.0, version=VERSION):
    """Chunk 3001. sequences: (key, start, end, first event, end event, value, loop offset).
    transforms: (pivot, flags, pos keys [(t, xyz)], rot keys [(t, (ax, ay, az))], scale keys).
    sounds: (time, sequence key, variant, path, min distance, (x, y, z)). Sections given as None are
    absent (their flag clear)."""
    flags = 0
    body = b"".join(struct.pack("<Ifff", *b) for b in bounds)
    if action_points is not None:
        flags |= 0x0008
        body += struct.pack("<I", len(action_points)) + b"".join(struct.pack("<IfffII", *a) for a in action_points)
    if transforms is not None:
        flags |= 0x0010
        body += struct.pack("<Ii", len(transforms), last_pop)
        for pivot, tflags, pos, rot, scale in transforms:
            body += struct.pack("<fffIHHH", *pivot, tflags, len(pos), len(rot), len(scale))
            body += dd_encode([k[0] for k in pos]) + b"".join(struct.pack("<fff", *k[1]) for k in pos)
            body += dd_encode([k[0] for k in rot])
            prev = (0, 0, 0)
            for _, angles in rot:
                body += b"".join(sd_encode(a, p) for a, p in zip(angles, prev))
                prev = angles
            body += dd_encode([k[0] for k in scale]) + b"".join(struct.pack("<fff", *k[1]) for k in scale)
    if events is not None:
        flags |= 0x0100
        body += struct.pack("<I", len(events)) + b"".join(struct.pack("<I", e[0]) for e in events)
        body += bytes(e[1] for e in events)
    body += b"".join(struct.pack("<IIIBBfI", *q) for q in sequences)
    if transform_refs is not None:
        flags |= 0x4000
        body += struct.pack("<I", len(transform_refs))
        for words, ids in transform_refs:
            body += struct.pack("<IIII", *words, len(ids)) + b"".join(struct.pack("<I", i) for i in ids)
    if sounds is not None:
        flags |= 0x0200
        body += struct.pack("<II", len(sounds) | (0x10000 if wide_sounds else 0), len(sound_files))
        fmt = "<iIHBfhhh" if wide_sounds else "<iIBBfhhh"
        body += b"".join(struct.pack(fmt, t, k, v, p, m, *o) for t, k, v, p, m, o in sounds)
        body += b"".join(struct.pack("<III", *f) for f in sound_files)
    if colour is not None:
        flags |= 0x0040
        body += struct.pack("<I", len(colour)) + keyed_tracks(colour, "<BBBB")
    if tex_anims is not None:
        flags |= 0x0020
        body += struct.pack("<II", len(tex_anims), 0x99)
        for base, tflags, key, trans, scale in tex_anims:
            body += struct.pack("<fffIIHH", *base, tflags, key, len(trans), len(scale))
            body += dd_encode([k[0] for k in trans]) + b"".join(struct.pack("<fff", *k[1]) for k in trans)
            body += dd_encode([k[0] for k in scale]) + b"".join(struct.pack("<fff", *k[1]) for k in scale)
    for tracks, flag, fmt in ((scalar, 0x0800, "<f"), (byte, 0x2000, "<B"), (float4, 0x1000, "<ffff")):
        if tracks is not None:
            flags |= flag
            body += struct.pack("<I", len(tracks)) + keyed_tracks(tracks, fmt)
    if attach is not None:
        flags |= 0x8000
        body += struct.pack("<I", len(attach)) + b"".join(struct.pack("<i", a[0]) for a in attach)
        body += bytes(a[1] for a in attach) + bytes(a[2] for a in attach)
    if vis is not None:
        flags |= 0x0080
        body += struct.pack("<I", len(vis))
        for channel, initial, times in vis:
            body += struct.pack("<III", channel, len(times), initial) + b"".join(struct.pack("<I", t) for t in times)
    if cloud_scale is not None:
        flags |= 0x0400
        body += struct.pack("<I", len(cloud_scale)) + keyed_tracks(cloud_scale, "<f")
    head = struct.pack("<IIIIIIIIfII", version, 0, flags, *signatures, len(bounds), len(sequences), class_flags,
                       distance, 0x36, 0x40)
    return head + body



def pack_normal(n):
    """A unit vector as the word pair (a, b): x and y quantised, the sign of z in bit 15 of b."""
    x, y, z = n
    a = max(0, min(65535, round((x + 1.0) * 65535 / 2)))
    b = max(0, min(32767, round((y + 1.0) * 32767 / 2)))
    return struct.pack("<HH", a, b | (0x8000 if z < 0 else 0))


def uv_runs(values):
    """Runs of equal integer parts (lengths, integer parts) and the 16-bit fractions of a sequence."""
    lengths, wholes, fractions = [], [], []
    for v in values:
        whole = math.floor(v)
        fractions.append(min(65535, round((v - whole) * 65535)))
        if lengths and wholes[-1] == whole and lengths[-1] < 65535:
            lengths[-1] += 1
        else:
            lengths.append(1)
            wholes.append(whole)
    return lengths, wholes, fractions


def geoset_packed(positions, normals, indices, uvsets=(), tangents=None, bitangents=None, material=0, flags=0,
                  groups=None, seams=(), runs=None):
    """A compressed geoset. uvsets: one list of (u, v) per set, a pair per vertex; groups: (vertex
    count, [transforms]) each; seams: the seam records' first u16 (the rest zero); runs: given as
    ((u lengths, u wholes), (v lengths, v wholes)) to override the computed runs."""
    n = len(positions)
    groups = groups if groups is not None else [(n, [0])]
    flags |= (0x08 if tangents else 0) | (0x10 if bitangents else 0)
    out = struct.pack("<8I", flags, material, len(indices), n, len(uvsets), len(groups),
                      sum(len(t) for _, t in groups), len(seams))
    out += b"".join(struct.pack("<H", i) for i in indices) + b"".join(struct.pack("<fff", *p) for p in positions)
    for stream in (normals, tangents, bitangents):
        if stream:
            out += b"".join(pack_normal(v) for v in stream)
    coords = [c for s in uvsets for c in s]
    ul, uw, uf = uv_runs([c[0] for c in coords])
    vl, vw, vf = uv_runs([c[1] for c in coords])
    if runs is not None:
        (ul, uw), (vl, vw) = runs
    out += struct.pack("<HH", len(ul), len(vl)) + b"".join(struct.pack("<H", x) for x in ul + vl)
    out += b"".join(struct.pack("<h", x) for x in uw + vw)
    out += b"".join(struct.pack("<HH", a, b) for a, b in zip(uf, vf))
    out += b"".join(struct.pack("<H", c) for c, _ in groups) + bytes(len(t) for _, t in groups)
    out += bytes(x for _, t in groups for x in t)
    return out + b"".join(struct.pack("<H", v) + bytes(10) for v in seams)


def cloth_packed(positions, indices, locked, texsets=1, flags=0, rigid=8, weight=1.0, bending=0, values=None,
                 soft=(), a=0, b=0, m=0):
    """A compressed cloth record; soft: (vertex, weight byte) entries; values default to the index."""
    n = len(positions)
    count = n if flags & 0x40 else locked
    values = values if values is not None else list(range(count))
    out = struct.pack("<IIIBfBBBHIHBH", a, b, 0, flags, weight, rigid, bending, texsets, n, len(indices), locked, m,
                      len(soft))
    assert len(out) == 31
    out += b"".join(struct.pack("<I", 0xA0 + i) for i in range(a + b)) + b"".join(struct.pack("<I", v) for v in values)
    for i, p in enumerate(positions):
        out += struct.pack("<fff", *p) + b"".join(struct.pack("<ff", 0.25 * s, 0.5 * i) for s in range(texsets))
    out += b"".join(struct.pack("<H", i) for i in indices) + bytes(range(36)) * m
    return out + b"".join(struct.pack("<HB", v, w) for v, w in soft)


def geometry_packed(geosets=None, lights=(), light_anims=(), layered_block=None, layered_counts=(1, 1),
                    binary_block=b"", binary_counts=(0, 0, 0, 0), cloths=None, lightning=None, collisions=None,
                    extra=None, streaks=None, visibility=None, clouds=None, skinned=False, file_flags=0,
                    reduce=(0.0, 0.0), format_flag=0, version=VERSION, geoset_count=None, trailing=b""):
    """Chunk 3000: the first 48 header bytes, then each present section behind its count or head.
    geosets: compressed geosets (None: no geoset section). cloths: compressed cloth records.
    lightning: (systems, sources, targets). collisions: (indices, positions). extra: (word, n, m).
    streaks: (systems, streaks). visibility: lists of (type, index). clouds: (clouds, emitters,
    obstacles) counts of a block of their record sizes."""
    if layered_block is None:
        layered_block = layered()
    sect = 1 if skinned else 0
    body = b""
    if lights:
        sect |= 0x002
        body += struct.pack("<I", len(lights))
        body += b"".join(struct.pack("<BBBBffffff", l[0], l[1], l[2], l[3], l[4], l[5], l[6], *l[7]) for l in lights)
    if light_anims:
        sect |= 0x040
        body += struct.pack("<I", len(light_anims))
        for lid, *keys in light_anims:
            body += struct.pack("<IIIIII", lid, 0, *[len(k) for k in keys])
            for k, fmt in zip(keys, ("<BBB", "<f", "<f", "<f")):
                body += b"".join(struct.pack("<f", t) for t, _ in k)
                body += b"".join(struct.pack(fmt, *(v if isinstance(v, tuple) else (v,))) for _, v in k)
    body += layered_block + binary_block
    if cloths is not None:
        sect |= 0x020
        data = b"".join(cloths)
        body += struct.pack("<II", len(data), len(cloths)) + data
    if lightning is not None:
        sect |= 0x080
        systems, sources, targets = lightning
        body += struct.pack("<III", systems, sources, targets)
        body += b"".join(bytes(40) + struct.pack("<II", sources if i == 0 else 0, targets if i == 0 else 0)
                         for i in range(systems))
        body += bytes(24 * sources + 16 * targets)
    if geosets is not None:
        sect |= 0x008
        body += struct.pack("<I", len(geosets) if geoset_count is None else geoset_count) + b"".join(geosets)
    if collisions is not None:
        sect |= 0x010
        body += struct.pack("<I", len(collisions))
        for idx, pos in collisions:
            body += struct.pack("<II", len(idx), len(pos)) + b"".join(struct.pack("<H", i) for i in idx)
            body += b"".join(struct.pack("<fff", *p) for p in pos)
    if extra is not None:
        sect |= 0x400
        body += struct.pack("<I", len(extra))
        body += b"".join(struct.pack("<III", w, n, m) + bytes(2 * n + 12 * m) for w, n, m in extra)
    if streaks is not None:
        sect |= 0x200
        body += struct.pack("<II", *streaks) + b"".join(struct.pack("<IIiI", 0, 0, 0, 0) for _ in range(streaks[0]))
        body += b"".join(streak(emitter=i) for i in range(streaks[1]))
    if visibility is not None:
        sect |= 0x100
        body += struct.pack("<I", len(visibility))
        for objs in visibility:
            body += struct.pack("<I", len(objs)) + b"".join(struct.pack("<II", *o) for o in objs)
    if clouds is not None:
        sect |= 0x004
        p, e, g = clouds
        block = b"".join(struct.pack("<Iii", 0, -1, 0) + cloud_body() + struct.pack("<II", e if i == 0 else 0, 0)
                         for i in range(p))
        block += b"".join(struct.pack("<IfffI", 0, 1.0, 2.0, 3.0, i) + emitter_body() for i in range(e))
        block += bytes(20 * g) + b"".join(struct.pack("<I", 1) for _ in range(g))
        body += struct.pack("<IIII", len(block), p, e, g) + block
    lc, lt = layered_counts
    bc, bconst, btex, bxf = binary_counts
    header = struct.pack("<IIIIIIBBHBBHIIff", version, 0, sect, 0xAAAA, 0xBBBB, 0, lc, bc, bconst, lt, btex, bxf,
                         format_flag, file_flags, reduce[0], reduce[1])
    assert len(header) == 48
    return header + body + trailing

if __name__ == "__main__":
    import os
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # Seeds of the fuzz target: a leading byte picks the reader (see ModelFileFuzz.cpp).
    seeds = {"file-" + k: b"\x00" + v for k, v in files().items()}
    seeds["geometry"] = b"\x01" + full_geometry()
    seeds["skeleton"] = b"\x02" + full_skeleton()
    seeds["cameras"] = b"\x03" + cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [(0.0, (1, 2, 3))], [], [(0.1, 2.0)])])
    seeds["packed-skeleton"] = b"\x05" + skeleton_packed(
        sequences=[(7, 0, 1000, 0, 1, 1.5, 100)], bounds=[(0, 10.0, 50.0, 5.0)], action_points=[(1, 0.0, 0.0, 0.0, 0, 0)],
        transforms=[((0.0, 0.0, 0.0), 0, [(0, (1.0, 2.0, 3.0))], [(0, (1, 2, 3)), (9, (40000, 3, 9))], [])],
        events=[(10, 1)], transform_refs=[((1, 2, 3), [1])], sounds=[(5, 7, 0, 0, 1.0, (0, 0, 0))],
        sound_files=[(0, 0, 1)], colour=[(1, [0], [(1, 2, 3, 4)])], tex_anims=[((0.0, 0.0, 0.0), 0, 1, [(0, (0.0, 0.0, 0.0))], [])],
        scalar=[(1, [0], [(1.0,)])], byte=[(1, [0], [(1,)])], float4=[(1, [0], [(1.0, 2.0, 3.0, 4.0)])],
        attach=[(1, 0, 0)], vis=[(0, 0, [1])], cloud_scale=[(1, [0], [(1.0,)])])
    packed = skeleton_packed(bounds=[(0, 10.0, 50.0, 5.0)], transforms=[((0.0, 0.0, 0.0), 0, [], [], [])])
    seeds["rebloat"] = b"\x06" + container(
        [(3001, packed), (3003, struct.pack("<I", 1) + name_list(["t"])), (3006, struct.pack("<II", 1, 0)),
         (3002, struct.pack("<II", 2, 1) + bytes(16)), (3007, struct.pack("<IIII", 1, 1, 0, 1) + bytes(16)),
         (3005, struct.pack("<II", 1, 1) + "x.mdl".encode("utf-16-le") + b"\0\0")], 5)
    quad = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0.5)]
    packed_geoset = geoset_packed(quad, [(0, 0, 1)] * 4, [0, 1, 2, 2, 1, 3], uvsets=[[(0.5, 0.5), (1.5, 0.25), (0, 0), (2, 1)]],
                                  tangents=[(1, 0, 0)] * 4, groups=[(2, [0, 1]), (2, [2])], seams=[1])
    sheet = [(x, y, 0.0) for y in range(4) for x in range(4)]
    sheet_idx = [a for y in range(3) for x in range(3) for a in
                 (4 * y + x, 4 * y + x + 1, 4 * y + x + 4, 4 * y + x + 1, 4 * y + x + 5, 4 * y + x + 4)]
    packed = geometry_packed(
        geosets=[packed_geoset], lights=[(0, 1, 2, 3, 1.0, 2.0, 3.0, (1.0, 2.0, 3.0))],
        light_anims=[(1, [(0.0, (1, 2, 3))], [(0.25, 2.0)], [], [])], reduce=(0.5, 2.0),
        cloths=[cloth_packed(sheet, sheet_idx, locked=4, bending=1, soft=[(5, 128)], flags=0x40)],
        lightning=(1, 1, 1), collisions=[((0, 1, 2), [(0, 0, 0), (1, 0, 0), (0, 1, 0)])], extra=[(1, 1, 1)],
        streaks=(1, 1), visibility=[[(0, 0), (4, 0)]], clouds=(1, 1, 1))
    seeds["packed-geometry"] = b"\x07" + packed
    seeds["rebloat-geometry"] = b"\x06" + container([(3000, packed), (3003, struct.pack("<I", 1) + name_list(["t"]))])
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    # Seeds of the combination's fuzz target: pieces as geometry chunks (see ModelCombineFuzz.cpp).
    cfolder = os.path.join(os.path.dirname(folder.rstrip("/")), "ModelCombineFuzz")
    os.makedirs(cfolder, exist_ok=True)

    def piece(groups, u0, vis=()):
        verts = b"".join(struct.pack("<fffIfffff", i, i * 2.0, -i, i % len(groups), 0, 0, -1, u0 + i * 0.25, 0.5)
                         for i in range(4))
        flat = tuple(t for g in groups for t in g)
        return geometry(geosets=[geoset(indices=(0, 1, 2, 2, 1, 3), vertices=4, fvf=0x17,
                                        groups=tuple(len(g) for g in groups), transforms=flat, seams=1,
                                        vertex_bytes=verts)], visibility=vis)

    a, b = piece([(1,), (2, 3)], 0.0, vis=[[(0, 0)]]), piece([(3, 4), (5,)], 0.0)
    cseeds = {"one": b"\x00" + a, "two": b"\x02" + struct.pack("<H", len(a)) + a + b,
              "blit-three": b"\x05" + struct.pack("<H", len(a)) + a + struct.pack("<H", len(b)) + b + a}
    for name, data in cseeds.items():
        with open(os.path.join(cfolder, name), "wb") as f:
            f.write(data)
    # Seeds of the effects file's fuzz target: the file as it is.
    qfolder = os.path.join(os.path.dirname(folder.rstrip("/")), "QmetFuzz")
    os.makedirs(qfolder, exist_ok=True)
    qseeds = {"plain": qmet(), "binary": qmet(binaries=["mtl\\\\b.qmat"], entries=[[("mtl\\\\c.qmat", [(1, 0), (2, 3)], [(0, 3, 0)])]]),
              "ids": qmet(file_ids=True, textures=(0x1234,), binaries=[0x55], entries=[[(0x56, [(2, 1)], [(0, 4, 0)])]])}
    for name, data in qseeds.items():
        with open(os.path.join(qfolder, name), "wb") as f:
            f.write(data)
