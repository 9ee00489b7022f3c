"""Lines of overlay text rendered by PIL, and the ink box of each line.

The text is DejaVu Sans asked for a cell height of 16 pixels: the pixel size is the cell height
scaled from the font's ascender minus descender (hhea) to its em, rounded to whole pixels because
the font's head table asks for integer sizes (flag bit 3). Line i is drawn with its ascender line
at 16 i, white on black, with PIL's basic layout (kerning from the 'kern' table), into a bitmap
as wide as the texture. A line's ink box covers the pixels of rows 16 i to 16 i + 15 whose
coverage is not zero: (left, top, right, bottom) with right and bottom exclusive, or None.
"""

import struct

from PIL import Image, ImageDraw, ImageFont

CELL = 16


def _tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = (offset, length)
    return tables


def pixel_size(font_path, cell=CELL):
    data = open(font_path, "rb").read()
    tables = _tables(data)
    head = tables[b"head"][0]
    flags, units_per_em = struct.unpack(">HH", data[head + 16:head + 20])
    hhea = tables[b"hhea"][0]
    ascender, descender = struct.unpack(">hh", data[hhea + 4:hhea + 8])
    size = cell * units_per_em / (ascender - descender)
    if flags & 8:
        return int(size + 0.5)
    return size


def ink_boxes(font_path, lines, width, height):
    font = ImageFont.truetype(font_path, pixel_size(font_path), layout_engine=ImageFont.Layout.BASIC)
    image = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(image)
    for i, line in enumerate(lines):
        draw.text((0, CELL * i), line, fill=255, font=font, anchor="la")
    boxes = []
    for i in range(len(lines)):
        cell = image.crop((0, CELL * i, width, min(height, CELL * (i + 1))))
        box = cell.getbbox()
        boxes.append(None if box is None else (box[0], box[1] + CELL * i, box[2], box[3] + CELL * i))
    return boxes
