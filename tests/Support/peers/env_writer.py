"""Environment chunks written by hand from the byte layout, for the environment reader's tests.

The stored form: u32 signature 0x92991030, u16 version (16), u16 format (0: 15-byte sky entries,
else 16-byte ones), then Stripped records {tag byte, body}: tables 0 to 7 (u16 count and fixed-size
entries), the global environment (8), the local environments (9), the tags (11), the optional
polygons (12) and the end record (255). Standard library only.
"""
import math
import struct

SIGNATURE = 0x92991030
NO_NAME = 0xFFFF


def cloud(a=0, b=0, altitude=0, d=0, e=0, name=NO_NAME):
    return struct.pack('<BBIBBH', a, b, altitude, d, e, name)


def post(a=0, b=0, c=0, colour=(0, 0, 0)):
    return struct.pack('<BBB3B', a, b, c, *colour)


def fog(colour=(0, 0, 0), start=0, end=0, haze_near=0, haze_far=0):
    return struct.pack('<3BIIii', *colour, start, end, haze_near, haze_far)


def light(second=(0, 0, 0), a=0, main=(0, 0, 0), b=0):
    return struct.pack('<3BB3BB', *second, a, *main, b)


def name(index=-1):
    return struct.pack('<h', index)


def sky(overlay_scale=0, ramp=NO_NAME, cloud=NO_NAME, overlay=NO_NAME, sun=NO_NAME, haze_distance=0,
        scroll1=32768, scroll2=32768, sun_size=0, haze_offset=None):
    """haze_offset None: the 15-byte entry of format 0."""
    out = struct.pack('<BHHHHBHHB', overlay_scale, ramp, cloud, overlay, sun, haze_distance, scroll1, scroll2,
                      sun_size)
    if haze_offset is not None:
        out += struct.pack('<B', haze_offset)
    return out


def water(kind=0, flags=0, floats=(0.0,) * 10, a=0, b=0, names=(NO_NAME, NO_NAME)):
    return struct.pack('<BB3x10fIIHH', kind, flags, *floats, a, b, *names)


def wind(a=0, b=0, c=0, d=0):
    return struct.pack('<4B', a, b, c, d)


def table(tag, entries, count=None):
    return bytes([tag]) + struct.pack('<H', len(entries) if count is None else count) + b''.join(entries)


def default_tables(sky_entries=None):
    """One zero entry in every table (sky: a 15-byte entry unless given)."""
    return [[cloud()], [post()], [fog()], [light()], [name()], sky_entries or [sky()], [water()], [wind()]]


def global_env(indices=(0,) * 8, light_angle=0):
    return bytes([8]) + struct.pack('<8HB', *indices, light_angle)


def zone(indices=(0,) * 8, x=0, y=0, inner=0, outer=0):
    return struct.pack('<8HiiII', *indices, x, y, inner, outer)


def zones(entries, count=None):
    return bytes([9]) + struct.pack('<H', len(entries) if count is None else count) + b''.join(entries)


def tags(entries):
    """entries: (tag id, environment index or 0xFFFF, flags)."""
    return bytes([11]) + struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHB', *t) for t in entries)


def polygons(entries):
    """entries: (environment index, [(x, y), ...])."""
    out = bytes([12]) + struct.pack('<H', len(entries))
    for index, points in entries:
        out += struct.pack('<BH', len(points), index) + b''.join(struct.pack('<2f', *p) for p in points)
    return out


def chunk(tables=None, glob=None, local=None, tag_list=None, polys=None, fmt=0, version=16, signature=SIGNATURE,
          end=True):
    """A whole chunk; None for glob, local and tag_list gives the plain record, False leaves it out."""
    out = struct.pack('<IHH', signature, version, fmt)
    for t, entries in enumerate(tables if tables is not None else default_tables()):
        out += table(t, entries)
    if glob is not False:
        out += glob if glob is not None else global_env()
    if local is not False:
        out += local if local is not None else zones([])
    if tag_list is not False:
        out += tag_list if tag_list is not None else tags([])
    if polys:
        out += polys
    if end:
        out += bytes([255])
    return out


def names(*texts):
    """A dependency-name list as the reader takes it: UTF-16 strings, each ended by 0, then 0."""
    return b''.join(t.encode('utf-16-le') + b'\0\0' for t in texts) + b'\0\0'


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def scroll(word):
    return f32(f32(word) / 32768.0 - 1.0)


def elevation(byte):
    two_pi = f32(6.28318531)
    v = f32(byte * f32(two_pi / 256.0))
    return f32(v - two_pi) if v > f32(two_pi / 4.0) else v
