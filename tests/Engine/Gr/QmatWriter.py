#!/usr/bin/python3
# An independent writer of "QMAT" material data, written from the file format alone with
# struct.pack: the material tests and the material-data fuzz corpus use its files.
#
#   QmatWriter.py <folder>
#
# writes <name>.qmat for every fixture below (and <name>.dx9s, the exact bytes of the fixture's
# "DX9S" chunk, header included, where it has one) and prints each fixture's name.
import os
import struct
import sys


def fourcc(text):
    return text.encode("ascii")


def chunk(ident, payload):
    return fourcc(ident) + struct.pack("<I", len(payload)) + payload


def qmat(chunks, version=4, signature="QMAT"):
    return fourcc(signature) + struct.pack("<I", version) + b"".join(chunks)


def grmt(tex_array_range=1, texture_count=1, transform_range=0, sort_code=1, flags=0, texture_types=0,
         quality=(0x1, 0x1, 0x1, 0x1), extra=b""):
    return chunk("GRMT", struct.pack("<BBBBHH4I", tex_array_range, texture_count, transform_range, sort_code,
                                     flags, texture_types, *quality) + extra)


def grsn(ops, tex_arrays, transforms, file_flags, tex_layers, count=None, offset_shift=None):
    """Layer chunk: the count, five self-relative offsets (each relative to its own field, which
    lies at chunk offset 12 + 4 * i), then the five arrays back to back from chunk offset 32."""
    n = len(ops) if count is None else count
    arrays = [struct.pack("<%dI" % len(ops), *ops), struct.pack("<%di" % len(tex_arrays), *tex_arrays),
              struct.pack("<%di" % len(transforms), *transforms), struct.pack("<%dI" % len(file_flags), *file_flags),
              struct.pack("<%di" % len(tex_layers), *tex_layers)]
    offsets = []
    at = 32
    for i, array in enumerate(arrays):
        field = 12 + 4 * i
        offsets.append(at - field)
        at += len(array)
    if offset_shift is not None:
        index, value = offset_shift
        offsets[index] = value
    payload = struct.pack("<I5i", n, *offsets) + b"".join(arrays)
    return chunk("GRSN", payload)


class Blob:
    """A payload whose s32 offset fields are relative to their own position in the chunk (the
    chunk header counts: payload byte 0 is chunk offset 8)."""

    def __init__(self):
        self.data = bytearray()
        self.fixups = []

    def here(self):
        return 8 + len(self.data)

    def u32(self, *values):
        for v in values:
            self.data += struct.pack("<I", v & 0xFFFFFFFF)

    def u16(self, *values):
        for v in values:
            self.data += struct.pack("<H", v)

    def offset(self, label):
        self.fixups.append((len(self.data), label))
        self.data += b"\0\0\0\0"

    def raw(self, data):
        self.data += data

    def align(self):
        while len(self.data) % 4:
            self.data += b"\0"

    def finish(self, labels):
        for at, label in self.fixups:
            struct.pack_into("<i", self.data, at, labels[label] - (8 + at))
        return bytes(self.data)


def dx9s():
    """One sampler (texture 0, clamp/linear/point), one pixel program with a constant
    "waterFresnel", one technique "high" with one pass."""
    b = Blob()
    labels = {}
    b.u32(1); b.offset("samplers")
    b.u32(1); b.offset("programs")
    b.u32(1); b.offset("techniques")
    labels["samplers"] = b.here(); b.offset("sampler0")
    labels["programs"] = b.here(); b.offset("program0")
    labels["techniques"] = b.here(); b.offset("technique0")
    labels["sampler0"] = b.here(); b.u32(0, 6); b.offset("states0")
    labels["states0"] = b.here(); b.u32(0xE6, 3, 3, 2, 2, 1)
    # Program record: "SHAD", size after 8, tokenCount, tokens, constants, registers, names.
    labels["program0"] = b.here()
    tokens = [0xFFFF0101, 0x0000FFFF]
    start = len(b.data)
    b.raw(b"SHAD"); b.u32(0)  # size patched below
    b.u32(len(tokens)); b.offset("tokens0")
    b.u32(1); b.offset("registers0"); b.offset("names0")
    labels["tokens0"] = b.here(); b.u32(*tokens)
    labels["registers0"] = b.here(); b.u32(0x10000 | 4)
    labels["names0"] = b.here(); b.offset("name0")
    labels["name0"] = b.here(); b.raw(b"waterFresnel\0"); b.align()
    struct.pack_into("<I", b.data, start + 4, len(b.data) - start - 8)
    # Technique record.
    labels["technique0"] = b.here()
    start = len(b.data)
    b.raw(b"TECH"); b.u32(0); b.offset("techname"); b.u32(0, 1); b.offset("passes"); b.u16(0x101, 0)
    labels["passes"] = b.here(); b.offset("pass0")
    labels["techname"] = b.here(); b.raw(b"high\0"); b.align()
    struct.pack_into("<I", b.data, start + 4, len(b.data) - start - 8)
    labels["pass0"] = b.here()
    start = len(b.data)
    b.raw(b"PASS"); b.u32(0)
    b.u32(3); b.offset("rs0")
    b.u32(1); b.offset("samplerlist0")
    b.u32(0, 0xFFFFFFFF)
    b.u32(1); b.offset("texgen0"); b.offset("transforms0")
    b.u32(0, 0x10)
    labels["rs0"] = b.here(); b.u32(1 << 27, 0, 1)  # alpha blending on
    labels["samplerlist0"] = b.here(); b.u32(0)
    labels["texgen0"] = b.here(); b.u32(0)
    labels["transforms0"] = b.here(); b.u32(0x101)
    struct.pack_into("<I", b.data, start + 4, len(b.data) - start - 8)
    return chunk("DX9S", b.finish(labels))


def fixtures():
    out = {}
    shader = dx9s()
    # Two textures, two layers, a transform range of 2, sort code 4, translucent; an unknown chunk
    # of 3 bytes first, so that every later field lies at an odd offset.
    layers2 = grsn([15, 6], [0, 1], [1, -1], [0, 0], [0, 1])
    out["two_textures"] = (qmat([chunk("XTRA", b"abc"),
                                 grmt(2, 2, 2, 4, 0x80, 0, (0x1, 0x3, 0x3, 0x3)), layers2, shader]), shader)
    out["version3"] = (qmat([grmt()], version=3), None)
    out["signature"] = (qmat([grmt()], signature="QMAX"), None)
    out["four_bytes"] = (b"QMAT", None)
    out["sort12"] = (qmat([grmt(sort_code=12)]), None)
    out["sort4"] = (qmat([grmt(sort_code=4)]), None)
    out["flags08"] = (qmat([grmt(flags=0x08)]), None)
    out["flags80"] = (qmat([grmt(flags=0x80)]), None)
    out["ops_15_6"] = (qmat([grmt(1, 1), grsn([15, 6], [0, 0], [-1, -1], [0, 0], [0, 0])]), None)
    # Layer flags 0x3 (both operation arguments) and 0x4 (a colour argument without operation).
    out["file_flags"] = (qmat([grmt(1, 1), grsn([0, 3], [0, 0], [-1, -1], [0x3, 0x4], [0, 0])]), None)
    out["cube_types"] = (qmat([grmt(1, 1, texture_types=0x1)]), None)
    out["array_range9"] = (qmat([grmt(tex_array_range=9)]), None)
    out["transform_range9"] = (qmat([grmt(transform_range=9)]), None)
    out["no_grmt"] = (qmat([grsn([0], [0], [-1], [0], [0])]), None)
    # The mended rows.
    out["cut_header"] = (qmat([grmt()]) + b"GRSN", None)
    grmt_bytes = grmt()
    out["size_past_end"] = (qmat([grmt_bytes[:4] + struct.pack("<I", 0xFFFFFFF0) + grmt_bytes[8:]]), None)
    out["grmt23"] = (qmat([chunk("GRMT", grmt()[8:8 + 23])]), None)
    out["grsn_offset_outside"] = (qmat([grmt(1, 1), grsn([0], [0], [-1], [0], [0], offset_shift=(2, 0x7FFFFFF0))]),
                                  None)
    out["grsn_offset_negative"] = (qmat([grmt(1, 1), grsn([0], [0], [-1], [0], [0], offset_shift=(0, -0x80000000))]),
                                   None)
    out["tex_layer_2_of_2"] = (qmat([grmt(1, 2), grsn([0, 3], [0, 0], [-1, -1], [0, 0], [0, 2])]), None)
    ops33 = [3] * 33
    out["layers33"] = (qmat([grmt(1, 1), grsn(ops33, [0] * 33, [-1] * 33, [0] * 33, [0] * 33)]), None)
    out["layers0"] = (qmat([grmt(1, 1), grsn([0], [0], [-1], [0], [0], count=0)]), None)
    # An identity layer (file flag 0x100000) without an argument operation.
    out["identity_no_arg"] = (qmat([grmt(1, 1), grsn([0, 13], [0, 0], [-1, -1], [0, 0x100000], [0, -1])]), None)
    # A transform index beyond the caller's list of 2 (the file says it expects 2).
    out["transform_beyond"] = (qmat([grmt(1, 1, 2), grsn([0, 3], [0, 0], [5, 1], [0, 0], [0, 0])]), None)
    # Two loads, each with an argument operation (modulate 2x by a constant / by the vertex alpha),
    # the first an identity layer: no split into passes of one stage exists.
    out["argument_layers"] = (qmat([grmt(1, 1), grsn([0, 0], [0, 0], [-1, -1], [0x300008, 0x200020], [-1, 0])]), None)
    out["grsn_short"] = (qmat([grmt(1, 1), chunk("GRSN", struct.pack("<I", 1) + b"\0" * 16)]), None)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (data, shader) in sorted(fixtures().items()):
        with open(os.path.join(folder, name + ".qmat"), "wb") as f:
            f.write(data)
        if shader is not None:
            with open(os.path.join(folder, name + ".dx9s"), "wb") as f:
                f.write(shader)
        print(name)


if __name__ == "__main__":
    main()
