#!/usr/bin/env python3
"""Draws qel_logo.png: four staggered bars, one per voice, on the editor's dark background.

Standard library only. Run from anywhere: python3 assets/make_logo.py
"""

import os
import struct
import zlib

SIZE = 1254
BACKGROUND = (0x0C, 0x0B, 0x25)
ACCENT = (0xE3, 0xFC, 0x02)
OUTLINE = (0x34, 0x33, 0x5F)

# Each voice is a capsule: (left, right, centre y); all share one height.
BAR_HEIGHT = 118
BARS = [
    (300, 820, 372),
    (430, 954, 542),
    (300, 700, 712),
    (520, 954, 882),
]
CORNER = 250  # of the background square


def rounded_box_distance(px, py, left, top, right, bottom, radius):
    """Signed distance from a point to a rounded rectangle (negative inside)."""
    cx = (left + right) / 2.0
    cy = (top + bottom) / 2.0
    hx = (right - left) / 2.0 - radius
    hy = (bottom - top) / 2.0 - radius
    qx = abs(px - cx) - hx
    qy = abs(py - cy) - hy
    ox = max(qx, 0.0)
    oy = max(qy, 0.0)
    return (ox * ox + oy * oy) ** 0.5 + min(max(qx, qy), 0.0) - radius


def coverage(distance):
    return min(1.0, max(0.0, 0.5 - distance))


def blend(under, over, alpha):
    return tuple(u + (o - u) * alpha for u, o in zip(under, over))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    square = coverage(rounded_box_distance(px, py, 0, 0, SIZE, SIZE, CORNER))
    if square == 0.0:
        return (0, 0, 0, 0)

    colour = BACKGROUND
    ring = rounded_box_distance(px, py, 6, 6, SIZE - 6, SIZE - 6, CORNER - 6)
    colour = blend(colour, OUTLINE, coverage(abs(ring) - 3.0))

    for left, right, centre in BARS:
        if abs(py - centre) > BAR_HEIGHT:
            continue
        d = rounded_box_distance(px, py, left, centre - BAR_HEIGHT / 2, right, centre + BAR_HEIGHT / 2,
                                 BAR_HEIGHT / 2)
        colour = blend(colour, ACCENT, coverage(d))

    return tuple(int(round(c)) for c in colour) + (int(round(square * 255)),)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
           + png_chunk(b"IEND", b""))

    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qel_logo.png")
    with open(target, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
