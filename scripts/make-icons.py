#!/usr/bin/env python3
"""Draws the two programs' icons and writes them as .ico files.

settings/Configurator.ico: a small window with two sliders (the settings).
service/Service.ico: a gear with a play mark (the service that runs the client).
Shapes are described as functions of the point and drawn supersampled, so every
size comes out smooth. Run it again after changing a shape; the .ico files are
committed, so a build needs no Python.
"""
import math
import os
import struct
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SAMPLES = 4  # per pixel and axis


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def configurator(x, y):
    """Colour (r, g, b, a) at the point (x, y) in 0..1, or None."""
    if not rounded_rect(x, y, 0.06, 0.10, 0.94, 0.90, 0.08):
        return None
    if not rounded_rect(x, y, 0.11, 0.15, 0.89, 0.85, 0.05):
        return (30, 60, 120, 255)          # frame
    if y < 0.30:
        return (40, 90, 170, 255)          # caption bar
    for track_y, knob_x in ((0.47, 0.34), (0.69, 0.64)):
        if (x - knob_x) ** 2 + (y - track_y) ** 2 <= 0.075 ** 2:
            return (200, 40, 30, 255)      # knob
        if abs(y - track_y) <= 0.025 and 0.20 <= x <= 0.80:
            return (60, 60, 70, 255)       # track
    return (166, 202, 240, 255)            # the window's sky blue


def service(x, y):
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    a = math.atan2(dy, dx)
    teeth = 8
    phase = (a * teeth / (2 * math.pi)) % 1.0
    outer = 0.47 if 0.25 <= phase <= 0.75 else 0.37
    if r > outer:
        return None
    if r > 0.30:
        return (200, 110, 20, 255)         # gear
    if r > 0.27:
        return (150, 70, 10, 255)          # rim
    # a play mark in the middle
    px, py = x - 0.42, y - 0.5
    if px >= -0.08 and abs(py) <= (0.20 - px) * 0.62 and px <= 0.20:
        return (255, 255, 255, 255)
    return (230, 150, 40, 255)


def render(shape, size):
    rows = []
    n = SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = shape((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            alpha = acc[3] / (n * n)
            if acc[3]:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_entry(rows):
    size = len(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_entry(rows):
    size = len(rows)
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write_ico(path, shape):
    images = []
    for size in SIZES:
        rows = render(shape, size)
        images.append((size, png_entry(rows) if size >= 256 else bmp_entry(rows)))
    offset = 6 + 16 * len(images)
    out = struct.pack('<HHH', 0, 1, len(images))
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    write_ico(os.path.join(root, 'settings', 'Configurator.ico'), configurator)
    write_ico(os.path.join(root, 'service', 'Service.ico'), service)
