#!/usr/bin/python3
"""Glyph-stream fixtures: renders characters of DejaVu Sans with PIL's FreeType and encodes them
as font range files in each of the three stream types, written from the stream format alone.

Usage: glyph_fixtures.py <out dir> [pixel size]
       glyph_fixtures.py --latin1 <out dir>   (only range-latin1.bin: characters 0xA1-0xFF, level runs)

Writes range-0.bin (two-level runs starting with coverage 0), range-15.bin (two-level runs
starting with 255, of the glyphs inverted so that the first pixel is ink) and range-1.bin (level
runs), and prints one line
per glyph: "<type> <char code> <top> <width> <height> <pixels as hex>" holding the bitmap each
stream must decode to (thresholded for the two-level types, quantised to LEVEL for type 1).
The characters: 33-64, the punctuation, digits and symbols before the letters.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

LEVEL = [0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255]
CHARS = "".join(chr(c) for c in range(33, 65))  # punctuation, digits and symbols: none is a letter
THRESHOLD = 128


class Nibbles:
    def __init__(self):
        self.values = []

    def put(self, n):
        assert 0 <= n < 16
        self.values.append(n)

    def number(self, v):
        assert 0 <= v <= 2047
        if v < 8:
            self.put(v)
        elif v // 8 < 15:
            self.put(8 + v % 8)
            self.put(v // 8)
        else:
            self.put(8 + v % 8)
            self.put(15)
            self.put((v // 8) % 16)
            self.put(v // 128)

    def run(self, length):
        assert length >= 1
        if length <= 15:
            self.put(length - 1)
            return
        self.put(15)
        rest = length - 16
        while rest >= 15:
            self.put(15)
            rest -= 15
        self.put(rest)

    def bytes(self):
        vals = self.values + ([0] if len(self.values) % 2 else [])
        return bytes(vals[i] | (vals[i + 1] << 4) for i in range(0, len(vals), 2))


def nearest_level(c):
    return min(range(16), key=lambda i: (abs(LEVEL[i] - c), i))


def encode(kind, top, w, h, pixels):
    """pixels: coverage bytes row after row. Returns (stream, decoded pixels)."""
    out = Nibbles()
    out.number(top)
    out.number(w - 1)
    out.number(h - 1)
    if kind == 1:
        out.put(1)
        levels = [nearest_level(c) for c in pixels]
        i = 0
        while i < len(levels):
            lv = levels[i]
            if lv not in (0, 15):
                out.put(lv)
                i += 1
                continue
            j = i
            while j < len(levels) and levels[j] == lv:
                j += 1
            out.put(lv)
            out.run(j - i)
            i = j
        return out.bytes(), [LEVEL[lv] for lv in levels]
    bits = [255 if c >= THRESHOLD else 0 for c in pixels]
    assert kind == 0 or bits[0] == 255, "a type-15 stream starts with ink"
    out.put(kind)
    current = 255 if kind == 15 else 0
    i = 0
    while i < len(bits):
        j = i
        while j < len(bits) and bits[j] == current:
            j += 1
        assert j > i, "runs alternate and are never empty"
        out.run(j - i)
        i = j
        current ^= 255
    return out.bytes(), bits


def render(font, ch, cell_h):
    """The glyph's box: its advance wide, from its top ink row to its bottom ink row."""
    ascent, _ = font.getmetrics()
    advance = max(1, int(round(font.getlength(ch))))
    image = Image.new("L", (advance + 8, cell_h + 8), 0)
    ImageDraw.Draw(image).text((0, 0), ch, fill=255, font=font)
    box = image.getbbox()
    w = max(advance, box[2]) if box else advance
    if not box:
        return 0, w, 1, [0] * w
    top, bottom = box[1], box[3]
    pixels = [image.getpixel((x, y)) for y in range(top, bottom) for x in range(w)]
    return top, w, bottom - top, pixels


def latin1(out_dir):
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 17)
    ascent, descent = font.getmetrics()
    data = b""
    for code in range(0xA1, 0x100):
        top, w, h, pixels = render(font, chr(code), ascent + descent)
        data += encode(1, top, w, h, pixels)[0]
    with open(os.path.join(out_dir, "range-latin1.bin"), "wb") as f:
        f.write(data)


def main():
    if sys.argv[1] == "--latin1":
        latin1(sys.argv[2])
        return
    out_dir = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 17
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", size)
    ascent, descent = font.getmetrics()
    cell_h = ascent + descent
    print("cell %d" % cell_h)
    for kind in (0, 15, 1):
        data = b""
        for ch in CHARS:
            top, w, h, pixels = render(font, ch, cell_h)
            if kind == 15:
                pixels = [255 - c for c in pixels]
            stream, decoded = encode(kind, top, w, h, pixels)
            data += stream
            print("%d %d %d %d %d %s" % (kind, ord(ch), top, w, h, bytes(decoded).hex()))
        with open(os.path.join(out_dir, "range-%d.bin" % kind), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
