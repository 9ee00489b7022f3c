"""Terrain layers written by hand from the byte layout, in the Stripped form of the map files and
the Bloated form the bloat makes, for the terrain tests and fuzz seeds. Standard library only.

A terrain is given row-major per-tile lists (rows from the north edge, each from the west): the
integer heights whose coded record the height encoder wrote, tile ids, 2-bit tile variants;
the tile type and surface value lists; optional shadow data per chunk (code bytes, 128-byte
block) and optional shininess settings (17 bytes). Per-tile records are stored in chunk order:
chunk rows from the north, chunks from the west, 32 rows of 32 tiles inside a chunk.
"""
import math
import struct

SIGNATURE = 0x87821134
VERSION = 17
XY_DIST = 96


def chunk_order(dims_x, dims_y, values):
    out = []
    for cy in range(dims_y // 32):
        for cx in range(dims_x // 32):
            for row in range(32):
                y = cy * 32 + row
                out.extend(values[y * dims_x + cx * 32: y * dims_x + cx * 32 + 32])
    return out


def variant_bytes(dims_x, dims_y, variants):
    out = bytearray()
    for cy in range(dims_y // 32):
        for cx in range(dims_x // 32):
            for row in range(32):
                y = cy * 32 + row
                for b in range(8):
                    v = 0
                    for k in range(4):
                        v |= (variants[y * dims_x + cx * 32 + 4 * b + k] & 3) << (2 * k)
                    out.append(v)
    return bytes(out)


def packed_list(values, width=None):
    """8 bits count, 3 bits width, the values, most significant bit first, padded to a byte."""
    if width is None:
        width = max(1, max((v.bit_length() for v in values), default=0))
    bits = format(len(values), '08b') + format(width, '03b')
    for v in values:
        bits += format(v, '0%db' % width)
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def rec(tag, body=b''):
    return struct.pack('<BI', tag, len(body)) + body


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


class Terrain:
    def __init__(self, cx, cy, heights, height_record, tile_ids=None, tile_types=(1,), surfaces=(0,),
                 variants=None, shadows=None, shininess=None, detail=3, angle=127, shade=0x1234,
                 ambient=140, diffuse=90):
        self.dims_x, self.dims_y = 32 * cx, 32 * cy
        tiles = self.dims_x * self.dims_y
        self.heights = list(heights)
        self.height_record = bytes(height_record)
        self.tile_ids = list(tile_ids) if tile_ids is not None else [0] * tiles
        self.tile_types = list(tile_types)
        self.surfaces = list(surfaces)
        self.variants = list(variants) if variants is not None else [0] * tiles
        self.shadows = shadows
        self.shininess = shininess
        self.detail, self.angle, self.shade = detail, angle, shade
        self.ambient, self.diffuse = ambient, diffuse

    def header_word(self):
        return ((self.dims_x // 32 - 1) << 24 | (self.dims_y // 32 - 1) << 16 | XY_DIST << 8 | 0x80 |
                (self.detail & 0x3F))

    def angle_value(self):
        return f32(self.angle * 282.74334716796875 / 45720)

    def shadow_body(self):
        out = bytearray()
        for i in range((self.dims_x // 32) * (self.dims_y // 32)):
            code, block = self.shadows[i] if self.shadows else (b'', bytes(128))
            out += struct.pack('<I', len(code)) + code + block
        return bytes(out)

    def stripped(self, types_width=None, surfaces_width=None):
        out = struct.pack('<II', SIGNATURE, VERSION)
        out += b'\x00' + struct.pack('<IBHBB', self.header_word(), self.angle, self.shade, self.ambient,
                                     self.diffuse)
        out += b'\x01' + self.height_record
        out += b'\x02' + bytes(chunk_order(self.dims_x, self.dims_y, self.tile_ids))
        out += b'\x04' + packed_list(self.tile_types, types_width)
        out += b'\x05' + packed_list(self.surfaces, surfaces_width)
        out += b'\x03' + variant_bytes(self.dims_x, self.dims_y, self.variants)
        if self.shadows is not None:
            out += b'\x07' + self.shadow_body()
        if self.shininess is not None:
            out += b'\x03' + self.shininess
        return out + b'\xff'

    def bloated(self, intensity=None):
        """The Bloated form; the intensity record (computed by the bloat) is zeros unless given."""
        tiles = self.dims_x * self.dims_y
        out = struct.pack('<II', SIGNATURE, VERSION)
        out += rec(0, struct.pack('<iiffHff', self.dims_x, self.dims_y, self.detail * 3072.0, self.angle_value(),
                                  self.shade, f32(self.ambient * 2 / 255), f32(self.diffuse * 2 / 255)))
        ordered = chunk_order(self.dims_x, self.dims_y, self.heights)
        out += rec(1, struct.pack('<%df' % tiles, *ordered))
        out += rec(2, bytes(chunk_order(self.dims_x, self.dims_y, self.tile_ids)))
        out += rec(4, bytes([len(self.tile_types)] + self.tile_types))
        out += rec(5, bytes([len(self.surfaces)] + self.surfaces))
        out += rec(3, variant_bytes(self.dims_x, self.dims_y, self.variants))
        out += rec(9, bytes(intensity) if intensity is not None else bytes(tiles))
        out += rec(7, self.shadow_body())
        if self.shininess is not None:
            out += rec(3, self.shininess)
        return out + rec(255)


def shininess(normal_scale, height, scale, strength):
    return b'\x00' + struct.pack('<ffff', normal_scale, height, scale, strength)


def names(*items):
    """A dependency name block: each name UTF-16 and zero-terminated, an empty name at the end."""
    return b''.join(n.encode('utf-16-le') + b'\x00\x00' for n in items) + b'\x00\x00'
