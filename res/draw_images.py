#!/usr/bin/env python3
"""Draws the program's pictures: the window icon (icon.png, 64x64), the logo
(logo.png, 333x72) and the application icon group (app.ico, 16 to 256 pixels).

The mark is a database cylinder with a green arrow rising into a cloud; the
logo adds the word QUILLMORE in a stroke lettering drawn here. Standard
library only: shapes are sampled several times per pixel for smooth edges and
written as RGBA PNG with zlib and struct.

    python3 res/draw_images.py      # rewrites the files beside this script
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Colours (r, g, b, a), not premultiplied.
CLOUD = (236, 243, 251, 255)
CLOUD_EDGE = (84, 138, 201, 255)
DB_BODY = (31, 86, 158, 255)
DB_TOP = (88, 148, 221, 255)
DB_BAND = (20, 58, 110, 255)
ARROW = (46, 157, 74, 255)
ARROW_EDGE = (255, 255, 255, 255)
TEXT = (29, 63, 110, 255)


def over(dst, src):
    """src over dst, both straight RGBA tuples with 0..255 channels."""
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    oa = sa + da * (1 - sa)
    if oa <= 0:
        return (0, 0, 0, 0)
    return tuple((src[i] * sa + dst[i] * da * (1 - sa)) / oa for i in range(3)) + (oa * 255,)


# --- the mark, in a unit square (y grows downwards) -----------------------

def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def cloud_inside(x, y, grow=0.0):
    circles = [(0.60, 0.33, 0.20), (0.80, 0.41, 0.14), (0.40, 0.40, 0.14)]
    for cx, cy, r in circles:
        if (x - cx) ** 2 + (y - cy) ** 2 <= (r + grow) ** 2:
            return True
    # flat base joining the circles
    return 0.40 - grow <= x <= 0.80 + grow and 0.33 <= y <= 0.55 + grow


def cylinder_color(x, y):
    cx, rx, ry, top, bottom = 0.36, 0.25, 0.075, 0.52, 0.88
    if in_ellipse(x, y, cx, top, rx, ry):
        if in_ellipse(x, y, cx, top, rx - 0.03, ry - 0.025):
            return DB_TOP
        return DB_BAND
    inside_body = abs(x - cx) <= rx and top <= y <= bottom
    if inside_body or in_ellipse(x, y, cx, bottom, rx, ry):
        # two bands that follow the cylinder's curve
        for band in (0.64, 0.76):
            curve = band + ry * math.sqrt(max(0.0, 1 - ((x - cx) / rx) ** 2))
            if abs(y - curve) <= 0.018:
                return DB_BAND
        return DB_BODY
    return None


def arrow_inside(x, y, grow=0.0):
    # shaft from the cylinder up into the cloud, then a head
    cx = 0.74
    if abs(x - cx) <= 0.055 + grow and 0.50 <= y <= 0.86 + grow:
        return True
    head_top, head_base, half = 0.30 - grow, 0.54 + grow * 0.5, 0.15 + grow
    if head_top <= y <= head_base:
        t = (y - head_top) / (head_base - head_top)
        return abs(x - cx) <= half * t
    return False


def mark(x, y):
    color = (0, 0, 0, 0)
    if cloud_inside(x, y, 0.03):
        color = over(color, CLOUD_EDGE)
    if cloud_inside(x, y):
        color = over(color, CLOUD)
    c = cylinder_color(x, y)
    if c:
        color = over(color, c)
    if arrow_inside(x, y, 0.03):
        color = over(color, ARROW_EDGE)
    if arrow_inside(x, y):
        color = over(color, ARROW)
    return color


def render(width, height, paint, samples):
    """Averages samples x samples points of paint(px, py) per pixel."""
    rows = []
    n = samples * samples
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    c = paint(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            alpha = acc[3] / n
            if alpha <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) +
                           (int(round(alpha)),))
        rows.append(row)
    return rows


def mark_image(size, samples=4):
    return render(size, size, lambda x, y: mark(x / size, y / size), samples)


# --- stroke lettering --------------------------------------------------------

def arc(cx, cy, rx, ry, start, end, steps=20):
    """Points on an ellipse from angle start to end (degrees, 0 = right, 90 = down)."""
    pts = []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


# Each glyph: (advance width, list of polylines) in a box of cap height 1.
GLYPHS = {
    "Q": (0.92, [arc(0.45, 0.5, 0.42, 0.5, 0, 360, 40), [(0.56, 0.72), (0.92, 1.0)]]),
    "U": (0.84, [[(0.08, 0.0), (0.08, 0.62)] + arc(0.42, 0.62, 0.34, 0.38, 180, 0)[1:] +
                 [(0.76, 0.0)]]),
    "I": (0.2, [[(0.1, 0.0), (0.1, 1.0)]]),
    "L": (0.66, [[(0.1, 0.0), (0.1, 1.0), (0.64, 1.0)]]),
    "M": (0.92, [[(0.08, 1.0), (0.08, 0.0), (0.46, 0.66), (0.84, 0.0), (0.84, 1.0)]]),
    "O": (0.92, [arc(0.45, 0.5, 0.42, 0.5, 0, 360, 40)]),
    "R": (0.8, [[(0.1, 1.0), (0.1, 0.0), (0.44, 0.0)] + arc(0.44, 0.26, 0.28, 0.26, -90, 90)[1:] +
                [(0.1, 0.52)], [(0.42, 0.52), (0.76, 1.0)]]),
    "E": (0.72, [[(0.7, 0.0), (0.1, 0.0), (0.1, 1.0), (0.7, 1.0)], [(0.1, 0.5), (0.58, 0.5)]]),
}


def layout_text(text, x0, top, cap, spacing):
    """Segments of `text` in pixels, and its width."""
    segments = []
    x = x0
    for ch in text:
        advance, lines = GLYPHS[ch]
        for line in lines:
            pts = [(x + px * cap, top + py * cap) for px, py in line]
            segments.extend(zip(pts, pts[1:]))
        x += advance * cap + spacing
    return segments, x - spacing - x0


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    ex, ey = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(ex * ex + ey * ey)


def logo_image():
    width, height = 333, 72
    cap, stroke, spacing = 28.0, 5.0, 6.0
    _, text_width = layout_text("QUILLMORE", 0, 0, cap, spacing)
    x0 = 76 + (width - 76 - 6 - text_width) / 2
    top = (height - cap) / 2
    segments, _ = layout_text("QUILLMORE", x0, top, cap, spacing)
    half = stroke / 2
    # Bounding boxes make the distance test cheap.
    boxes = [(min(a[0], b[0]) - half, max(a[0], b[0]) + half,
              min(a[1], b[1]) - half, max(a[1], b[1]) + half, a, b) for a, b in segments]
    mark_size = 64.0
    mark_x, mark_y = 4.0, (height - mark_size) / 2

    def paint(x, y):
        if x < mark_x + mark_size:
            return mark((x - mark_x) / mark_size, (y - mark_y) / mark_size)
        for x1, x2, y1, y2, a, b in boxes:
            if x1 <= x <= x2 and y1 <= y <= y2 and segment_distance(x, y, a, b) <= half:
                return TEXT
        return (0, 0, 0, 0)

    return render(width, height, paint, 4)


# --- files -------------------------------------------------------------------

def png_bytes(rows):
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for pixel in row:
            raw.extend(bytes(pixel))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """An icon group file whose images are PNG data (read by Windows Vista on)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return out + entries + blobs


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    write("icon.png", png_bytes(mark_image(64)))
    write("logo.png", png_bytes(logo_image()))
    sizes = [16, 24, 32, 48, 64, 128, 256]
    write("app.ico", ico_bytes([(s, png_bytes(mark_image(s, 4 if s <= 128 else 3)))
                                for s in sizes]))


if __name__ == "__main__":
    main()
