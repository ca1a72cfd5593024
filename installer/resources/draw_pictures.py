#!/usr/bin/env python3
"""Draws the installer library's pictures: the welcome screen's background,
three pictures per button (normal, focused, pressed) and the dialog icon.

Usage: draw_pictures.py OUTPUT_FOLDER

Writes background.bmp (640 x 480), button<ID>.bmp for each button picture and
welcome.ico, all uncompressed, the same bytes on every run.
"""

import os
import struct
import sys

# A 5 x 7 pixel font: seven rows a glyph, the high bit of five on the left.
FONT = {
    "A": [14, 17, 17, 31, 17, 17, 17], "B": [30, 17, 17, 30, 17, 17, 30],
    "C": [14, 17, 16, 16, 16, 17, 14], "D": [30, 17, 17, 17, 17, 17, 30],
    "E": [31, 16, 16, 30, 16, 16, 31], "F": [31, 16, 16, 30, 16, 16, 16],
    "G": [14, 17, 16, 23, 17, 17, 15], "H": [17, 17, 17, 31, 17, 17, 17],
    "I": [14, 4, 4, 4, 4, 4, 14], "J": [7, 2, 2, 2, 2, 18, 12],
    "K": [17, 18, 20, 24, 20, 18, 17], "L": [16, 16, 16, 16, 16, 16, 31],
    "M": [17, 27, 21, 21, 17, 17, 17], "N": [17, 17, 25, 21, 19, 17, 17],
    "O": [14, 17, 17, 17, 17, 17, 14], "P": [30, 17, 17, 30, 16, 16, 16],
    "Q": [14, 17, 17, 17, 21, 18, 13], "R": [30, 17, 17, 30, 20, 18, 17],
    "S": [15, 16, 16, 14, 1, 1, 30], "T": [31, 4, 4, 4, 4, 4, 4],
    "U": [17, 17, 17, 17, 17, 17, 14], "V": [17, 17, 17, 17, 17, 10, 4],
    "W": [17, 17, 17, 21, 21, 21, 10], "X": [17, 17, 10, 4, 10, 17, 17],
    "Y": [17, 17, 10, 4, 4, 4, 4], "Z": [31, 1, 2, 4, 8, 16, 31],
    "0": [14, 17, 19, 21, 25, 17, 14], "1": [4, 12, 4, 4, 4, 4, 14],
    "2": [14, 17, 1, 2, 4, 8, 31], "3": [31, 2, 4, 2, 1, 17, 14],
    "4": [2, 6, 10, 18, 31, 2, 2], "5": [31, 16, 30, 1, 1, 17, 14],
    " ": [0] * 7, ".": [0, 0, 0, 0, 0, 12, 12], "-": [0, 0, 0, 31, 0, 0, 0],
}


class Picture:
    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, self.height)):
            row = self.pixels[y]
            for x in range(max(left, 0), min(right, self.width)):
                row[x] = colour

    def frame(self, left, top, right, bottom, colour):
        self.fill(left, top, right, top + 1, colour)
        self.fill(left, bottom - 1, right, bottom, colour)
        self.fill(left, top, left + 1, bottom, colour)
        self.fill(right - 1, top, right, bottom, colour)

    def text(self, x, y, words, colour, scale=1):
        for ch in words:
            for row, bits in enumerate(FONT[ch]):
                for col in range(5):
                    if bits & (16 >> col):
                        self.fill(x + col * scale, y + row * scale,
                                  x + (col + 1) * scale, y + (row + 1) * scale, colour)
            x += 6 * scale

    def bmp(self):
        """A bottom-up 24-bit Windows bitmap file."""
        stride = (self.width * 3 + 3) & ~3
        rows = bytearray()
        for y in range(self.height - 1, -1, -1):
            for r, g, b in self.pixels[y]:
                rows += bytes((b, g, r))
            rows += bytes(stride - self.width * 3)
        header = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0,
                             len(rows), 2835, 2835, 0, 0)
        offset = 14 + len(header)
        return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header + rows

    def ico(self):
        """A one-image icon file: 32-bit pixels (opaque) and an empty mask."""
        colour = bytearray()
        for y in range(self.height - 1, -1, -1):
            for r, g, b in self.pixels[y]:
                colour += bytes((b, g, r, 255))
        mask = bytes(((self.width + 31) // 32) * 4 * self.height)
        header = struct.pack("<IiiHHIIiiII", 40, self.width, self.height * 2, 1, 32, 0,
                             len(colour) + len(mask), 0, 0, 0, 0)
        image = header + colour + mask
        entry = struct.pack("<BBBBHHII", self.width % 256, self.height % 256, 0, 0, 1, 32,
                            len(image), 6 + 16)
        return struct.pack("<HHH", 0, 1, 1) + entry + image


def text_width(words, scale):
    return (6 * len(words) - 1) * scale


def background():
    pic = Picture(640, 480)
    for y in range(480):  # night blue at the top to violet at the bottom
        pic.fill(0, y, 640, y + 1, (20 + y * 60 // 480, 24 + y * 10 // 480, 70 + y * 80 // 480))
    pic.fill(0, 0, 640, 4, (230, 180, 60))
    pic.fill(0, 476, 640, 480, (230, 180, 60))
    pic.fill(8, 140, 205, 322, (12, 14, 40))  # behind the document buttons
    pic.frame(8, 140, 205, 322, (230, 180, 60))
    pic.text(260, 100, "VELKO FX", (255, 255, 255), 6)
    pic.text(262, 160, "TRAVINE", (230, 180, 60), 4)
    pic.text(262, 210, "KEYFRAMED VIDEO EFFECTS", (200, 200, 230), 2)
    for i in range(12):  # a fan of lines, the product's mark
        for t in range(160):
            pic.put(420 + t, 300 + (t * (i - 6)) // 12, (120 + i * 10, 90, 200))
    return pic


# Button face, text and edge colours by picture: normal, focused, pressed.
STYLES = {
    "normal": ((40, 48, 110), (255, 255, 255), (120, 130, 200)),
    "focused": ((70, 90, 190), (255, 240, 150), (230, 180, 60)),
    "pressed": ((230, 180, 60), (30, 20, 60), (255, 255, 255)),
}

# Control ID, size and label of each button.
BUTTONS = [
    (595, 165, 38, "INSTALL"),
    (602, 147, 37, "INSTALLATION GUIDE"),
    (585, 174, 30, "USER MANUAL"),
    (589, 174, 30, "WEB SITE"),
    (582, 174, 30, "BROWSE THE DISK"),
    (577, 75, 27, "EXIT"),
]


def button(width, height, label, style):
    face, ink, edge = STYLES[style]
    pic = Picture(width, height, face)
    pic.frame(0, 0, width, height, edge)
    pic.frame(1, 1, width - 1, height - 1, edge)
    scale = 2 if text_width(label, 2) + 8 <= width and 14 + 6 <= height else 1
    shift = 1 if style == "pressed" else 0
    x = (width - text_width(label, scale)) // 2 + shift
    y = (height - 7 * scale) // 2 + shift
    pic.text(x, y, label, ink, scale)
    return pic


def icon():
    pic = Picture(32, 32, (40, 48, 110))
    pic.frame(0, 0, 32, 32, (230, 180, 60))
    pic.text(5, 12, "V", (255, 255, 255), 1)
    pic.text(11, 6, "FX", (230, 180, 60), 2)
    return pic


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    files = {"background.bmp": background().bmp(), "welcome.ico": icon().ico()}
    for ident, width, height, label in BUTTONS:
        files[f"button{ident}.bmp"] = button(width, height, label, "normal").bmp()
        files[f"button{ident - 1}.bmp"] = button(width, height, label, "focused").bmp()
        files[f"button{ident - 2}.bmp"] = button(width, height, label, "pressed").bmp()
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
