#!/usr/bin/env python3
"""Writes the stub's binary resources beside this script:

  program.ico     group icon 99: 32x32 and 16x16, 16 colours
  package.ico     group icon 103: 32x32, 16 colours
  descriptor.bin  the "MYRESOURCE" data of a bare stub: a 404-byte package
                  descriptor (size 404, version 6, no files, empty texts)
                  followed by the 18-byte filler; the builder replaces it
  options.bin     the "VSFXOPTIONS" data of a bare stub: the blank 32-byte
                  options record (every option off); the builder replaces it

The icons are drawn here from rectangles and lines; run it again after a
change and commit the outputs (the build does not need Python)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'package'))
from package_format import FILLER, blank_options, scramble  # noqa: E402

# The 16 colours of the standard VGA palette, as (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_YELLOW, GREY, YELLOW, NAVY, BLUE, WHITE, GREEN, DARK_GREEN = 0, 3, 8, 11, 4, 12, 15, 10, 2
CLEAR = None


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def rect(self, x0, y0, x1, y1, colour):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if 0 <= x < self.size and 0 <= y < self.size:
                    self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)


def draw_box(c, s):
    """A closed cardboard box seen from the front, lid on top, tape across."""
    k = s / 32.0
    def p(v):
        return int(round(v * k))
    c.rect(p(4), p(14), p(27), p(29), DARK_YELLOW)        # front
    c.rect(p(4), p(10), p(27), p(13), YELLOW)             # lid
    c.rect(p(14), p(10), p(17), p(29), WHITE)             # tape
    c.frame(p(4), p(10), p(27), p(29), BLACK)
    c.rect(p(4), p(14), p(27), p(14), BLACK)


def arrow_down(c, s, colour):
    k = s / 32.0
    def p(v):
        return int(round(v * k))
    c.rect(p(13), p(0), p(18), p(5), colour)
    for i in range(p(5)):
        c.rect(p(10) + i, p(5) + i, p(21) - i, p(5) + i, colour)


def arrow_up_right(c, s, colour):
    k = s / 32.0
    def p(v):
        return int(round(v * k))
    n = p(9)
    for i in range(n):                       # shaft, a thick diagonal
        c.rect(p(16) + i, p(11) - i - 1, p(16) + i + max(1, p(3)), p(11) - i, colour)
    c.rect(p(24), p(0), p(31), p(2), colour)  # head
    c.rect(p(29), p(0), p(31), p(7), colour)


def bitmap(c):
    """BITMAPINFOHEADER, palette, 4-bit XOR image and 1-bit AND mask."""
    s = c.size
    xor_stride = ((s * 4 + 31) // 32) * 4
    and_stride = ((s + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(s)):             # bottom-up rows
        row = bytearray(xor_stride)
        mrow = bytearray(and_stride)
        for x in range(s):
            v = c.px[y][x]
            if v is None:
                mrow[x // 8] |= 0x80 >> (x % 8)
                v = 0
            row[x // 2] |= v << (4 if x % 2 == 0 else 0)
        xor += row
        mask += mrow
    header = struct.pack('<IiiHHIIiiII', 40, s, 2 * s, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def ico(canvases):
    images = [bitmap(c) for c in canvases]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, img in zip(canvases, images):
        out += struct.pack('<BBBBHHII', c.size % 256, c.size % 256, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    return out + b''.join(images)


def package_icon(s):
    c = Canvas(s)
    draw_box(c, s)
    arrow_down(c, s, BLUE)
    return c


def program_icon(s):
    c = Canvas(s)
    draw_box(c, s)
    arrow_up_right(c, s, DARK_GREEN)
    return c


def descriptor():
    head = struct.pack('<IIiiiiI', 404, 6, 0, 0, 0, 0, 0)
    texts = b''.join(scramble(bytes(width)) for width in (40, 128, 80, 128))
    record = head + texts
    assert len(record) == 404
    return record + FILLER


def main():
    files = {
        'program.ico': ico([program_icon(32), program_icon(16)]),
        'package.ico': ico([package_icon(32)]),
        'descriptor.bin': descriptor(),
        'options.bin': blank_options(),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
