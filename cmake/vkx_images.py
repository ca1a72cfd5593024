"""Windows image files (bitmaps, icons and cursors) from rows of pixels, for
the pictures that the resource descriptions draw (vkx_resources.py).

A pixel is 0xRRGGBB, or None for a transparent one (icons and cursors). Depths
of 8 bits and less keep a colour table of the colours used, in the order of
their first use (rows from the top, pixels from the left), and black after
them for transparent pixels when black is not used. A cursor is monochrome:
black, white and transparent.
"""

import struct


class ImageError(Exception):
    pass


def colour_table(rows, depth, cursor=False):
    if cursor:
        return [0x000000, 0xFFFFFF]
    table = []
    for row in rows:
        for c in row:
            if c is not None and c not in table:
                table.append(c)
    # Transparent pixels take black, which leaves the screen under the mask
    # as it is.
    if any(c is None for row in rows for c in row) and 0x000000 not in table:
        table.append(0x000000)
    if len(table) > (1 << depth):
        raise ImageError(f"{len(table)} colours do not fit in depth {depth}")
    return table or [0x000000]


def row_bytes(width, depth):
    return ((width * depth + 31) // 32) * 4


def pack_row(values, depth):
    """Palette indexes (or 0xAARRGGBB values at 24 and 32 bits) as one row
    padded to 32 bits."""
    out = bytearray()
    if depth >= 24:
        for v in values:
            out += bytes((v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF))
            if depth == 32:
                out.append((v >> 24) & 0xFF)
    else:
        per_byte = 8 // depth
        for i in range(0, len(values), per_byte):
            byte = 0
            for j, v in enumerate(values[i:i + per_byte]):
                byte |= v << (8 - depth * (j + 1))
            out.append(byte)
    out += bytes(row_bytes(len(values), depth) - len(out))
    return bytes(out)


def colour_and_mask(rows, depth, table, cursor=False):
    """The colour rows and the mask rows (1 = transparent), bottom row first,
    as Windows keeps them."""
    colours, masks = [], []
    for row in reversed(rows):
        if cursor:  # the colour bits invert the screen under white pixels
            values = [1 if c == 0xFFFFFF else 0 for c in row]
        elif depth <= 8:
            values = [table.index(c if c is not None else 0x000000) for c in row]
        elif depth == 32:
            values = [(0xFF000000 | c) if c is not None else 0 for c in row]
        else:
            values = [c if c is not None else 0 for c in row]
        colours.append(pack_row(values, depth))
        masks.append(pack_row([1 if c is None else 0 for c in row], 1))
    return b"".join(colours), b"".join(masks)


def info_header(width, height, depth, table_size, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, 0, image_size, 2835, 2835,
                       table_size, 0)


def palette(table):
    return b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 0) for c in table)


def bitmap_file(rows, depth):
    """A .bmp file: no transparency."""
    if any(c is None for row in rows for c in row):
        raise ImageError("a bitmap has no transparent pixels")
    table = colour_table(rows, depth) if depth <= 8 else []
    bits, _ = colour_and_mask(rows, depth, table)
    header = info_header(len(rows[0]), len(rows), depth, len(table), len(bits)) + palette(table)
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset) + header + bits


def icon_file(rows, depth, hotspot=None):
    """A .ico file of one image, or a .cur file (monochrome) when a hot spot
    (x, y) is given."""
    cursor = hotspot is not None
    width, height = len(rows[0]), len(rows)
    if cursor and any(c not in (None, 0x000000, 0xFFFFFF) for row in rows for c in row):
        raise ImageError("a cursor is black, white and transparent")
    table = colour_table(rows, depth, cursor) if depth <= 8 else []
    bits, mask = colour_and_mask(rows, depth, table, cursor)
    image = (info_header(width, 2 * height, depth, len(table), len(bits) + len(mask))
             + palette(table) + bits + mask)
    colours = len(table) if 0 < len(table) < 256 else 0
    planes, count = hotspot if cursor else (1, depth)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, colours, 0, planes, count,
                        len(image), 22)
    return struct.pack("<HHH", 0, 2 if cursor else 1, 1) + entry + image
