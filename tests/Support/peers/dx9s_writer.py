# An independent writer of "DX9S" material shader chunks, from the chunk's byte layout: a header
# of eight words, then records placed one after another, every offset counted in bytes from the
# offset word's own position. Shader data records carry their token stream, register words and
# constant names. Used by the Direct3D 9 back end's tests as a second writer beside the C++ kit.
import struct


class _Bytes:
    def __init__(self):
        self.b = bytearray()

    def here(self):
        return len(self.b)

    def reserve(self, words):
        at = len(self.b)
        self.b += b"\0" * (4 * words)
        return at

    def put(self, at, value):
        struct.pack_into("<I", self.b, at, value & 0xFFFFFFFF)

    def link(self, field, target):
        self.put(field, target - field)

    def words(self, values):
        at = len(self.b)
        for v in values:
            self.b += struct.pack("<I", v & 0xFFFFFFFF)
        return at

    def name(self, text):
        at = len(self.b)
        self.b += text.encode() + b"\0"
        while len(self.b) % 4:
            self.b += b"\0"
        return at


def shader_record(tokens, consts=()):
    """A shader data record: tokens (list of words), consts [(name, register | count << 16)]."""
    out = _Bytes()
    out.reserve(7)
    out.put(0, 0x41544144)  # "DATA"
    out.put(8, len(tokens))
    out.link(12, out.words(tokens))
    out.put(16, len(consts))
    if consts:
        out.link(20, out.words([c[1] for c in consts]))
        table = out.reserve(len(consts))
        out.link(24, table)
        for i, (text, _) in enumerate(consts):
            out.link(table + 4 * i, out.name(text))
    out.put(4, out.here() - 8)
    return bytes(out.b)


def chunk(blocks, shaders, techniques):
    """blocks: [(texture slot, sampler-state words)]; shaders: shader_record bytes; techniques:
    [dict(name, pixel_version, vertex_version, passes=[dict(render, samplers, pixel, vertex,
    texgen, slots, lighting, flags)])]."""
    out = _Bytes()
    out.reserve(8)
    out.put(0, 0x53395844)  # "DX9S"
    out.put(8, len(blocks))
    out.put(16, len(shaders))
    out.put(24, len(techniques))
    arrays = [out.reserve(len(blocks)), out.reserve(len(shaders)), out.reserve(len(techniques))]
    out.link(12, arrays[0])
    out.link(20, arrays[1])
    out.link(28, arrays[2])
    for i, (slot, words) in enumerate(blocks):
        record = out.reserve(3)
        out.link(arrays[0] + 4 * i, record)
        out.put(record, slot)
        out.put(record + 4, len(words))
        out.link(record + 8, out.words(words))
    for i, data in enumerate(shaders):
        record = out.here()
        out.b += data
        out.link(arrays[1] + 4 * i, record)
    for t, tech in enumerate(techniques):
        record = out.reserve(7)
        out.link(arrays[2] + 4 * t, record)
        out.put(record, 0x48434554)  # "TECH"
        out.put(record + 4, 20)
        out.link(record + 8, out.name(tech["name"]))
        passes = tech["passes"]
        out.put(record + 16, len(passes))
        table = out.reserve(len(passes))
        out.link(record + 20, table)
        out.put(record + 24, tech.get("pixel_version", 0) | tech.get("vertex_version", 0) << 16)
        for p, ps in enumerate(passes):
            at = out.reserve(13)
            out.link(table + 4 * p, at)
            out.put(at, 0x53534150)  # "PASS"
            out.put(at + 4, 44)
            render = ps.get("render", [])
            out.put(at + 8, len(render))
            if render:
                out.link(at + 12, out.words(render))
            samplers = ps.get("samplers", [])
            out.put(at + 16, len(samplers))
            if samplers:
                out.link(at + 20, out.words(samplers))
            out.put(at + 24, ps["pixel"])
            out.put(at + 28, ps.get("vertex", 0xFFFFFFFF))
            texgen = ps.get("texgen", [])
            out.put(at + 32, len(texgen))
            if texgen:
                out.link(at + 36, out.words(texgen))
                out.link(at + 40, out.words(ps["slots"]))
            out.put(at + 44, ps.get("lighting", 0))
            out.put(at + 48, ps.get("flags", 0))
    out.put(4, out.here() - 8)
    return bytes(out.b)
