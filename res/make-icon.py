#!/usr/bin/env python3
"""Draws the Updater's icon (resource 128): a green arrow dropping into a blue
box, as a 16-colour .ico with a 32 x 32 and a 16 x 16 image.

    python3 res/make-icon.py res/QuentaUpdate.ico

The output is deterministic; the committed QuentaUpdate.ico was made this way.
"""
import struct
import sys

# The classic 16-colour palette, as (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, NAVY, SILVER, LIME, YELLOW, BLUE, WHITE = 0, 2, 4, 7, 10, 11, 12, 15


def shapes(n):
    """The drawing on an n x n grid: (inside test, fill, outline) from front to back."""
    s = n / 32.0
    cx = n / 2.0

    def arrow(x, y):
        px, py = x + 0.5, y + 0.5
        shaft = abs(px - cx) <= 3.5 * s and 1 * s <= py <= 13 * s
        head = 12 * s <= py <= 21 * s and abs(px - cx) <= (21 * s - py) * 0.95
        return shaft or head

    def box(x, y):
        px, py = x + 0.5, y + 0.5
        return 3 * s <= px <= 29 * s and 17 * s <= py <= 30 * s

    def label(x, y):
        px, py = x + 0.5, y + 0.5
        return 9 * s <= px <= 23 * s and 23 * s <= py <= 26 * s

    return [(arrow, LIME, GREEN), (label, WHITE, SILVER), (box, BLUE, NAVY)]


def draw(n):
    pixels = [[None] * n for _ in range(n)]
    for inside, fill, outline in reversed(shapes(n)):
        for y in range(n):
            for x in range(n):
                if not inside(x, y):
                    continue
                edge = any(
                    not (0 <= x + dx < n and 0 <= y + dy < n and inside(x + dx, y + dy))
                    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                pixels[y][x] = outline if edge else fill
    # A touch of light on the box's upper edge.
    top = next(y for y in range(n) if pixels[y][n // 8 + 1] is not None)
    for x in range(n // 8 + 1, n - n // 8 - 1):
        if pixels[top + 1][x] == BLUE:
            pixels[top + 1][x] = YELLOW if n >= 32 and x % 2 == 0 else pixels[top + 1][x]
    return pixels


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def image(n):
    pixels = draw(n)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):  # bottom-up rows
        row = bytearray(row_bytes(4 * n))
        bits = bytearray(row_bytes(n))
        for x in range(n):
            colour = pixels[y][x]
            if colour is None:
                colour = 0
                bits[x // 8] |= 0x80 >> (x % 8)
            row[x // 2] |= colour << (4 if x % 2 == 0 else 0)
        xor += row
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def main():
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
