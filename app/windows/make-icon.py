#!/usr/bin/env python3
"""Draws the page logo (a blue rounded square with three white rings and
four dots, as in the main page's header) into a Windows icon file.

Usage: make-icon.py <out.ico>

Every size is rendered from the logo's 32-unit geometry with 4x4
supersampling and stored as a PNG entry (Windows Vista and later read PNG
entries of any size). Only the standard library is used.
"""

import math
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
BLUE = (0x1F, 0x6F, 0xEB)
SUPER = 4


def coverage(x, y):
    """Colour and alpha of the logo at (x, y) in logo units (0..32)."""
    # Rounded square, radius 8.
    r = 8.0
    cx = min(max(x, r), 32 - r)
    cy = min(max(y, r), 32 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r or not (0 <= x <= 32 and 0 <= y <= 32):
        return None
    colour = list(BLUE)
    d = math.hypot(x - 16, y - 16)
    white = 0.0
    for radius, width, opacity in ((9, 1.8, 0.35), (5.5, 1.8, 0.7)):
        if abs(d - radius) <= width / 2:
            white = max(white, opacity)
    if d <= 2.4:
        white = 1.0
    for dx, dy in ((16, 3.6), (28.4, 16), (16, 28.4), (3.6, 16)):
        if math.hypot(x - dx, y - dy) <= 1.3:
            white = 1.0
    return tuple(round(c + (255 - c) * white) for c in colour)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) * 32 / size
                    y = (py + (sy + 0.5) / SUPER) * 32 / size
                    c = coverage(x, y)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes(round(a / hits) for a in acc) + bytes([round(255 * hits / SUPER ** 2)])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [png(s, render(s)) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size  # 0 means 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
