#!/usr/bin/env python3
"""Draws the small interface pictures of res/ (16 x 16 BMPs, the application icon PNG and the
favorites manager's placeholder cover JPEG, which needs cjpeg from libjpeg-turbo-progs), and the
desktop icon of desktop/icons at the sizes desktop menus use.

Run from the repository root: python3 tools/make_res.py
The pictures are committed; the build only copies them.
"""
import os
import struct
import subprocess
import tempfile
import zlib

# Transparent background colours the program keys out.
ROW_BG = (200, 200, 200)    # row icons and menu pictures
TRAY_BG = (0xC7, 0xC1, 0xBD)  # tray picture


def bmp(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    row_size = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for (r, g, b) in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_size - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def jpeg(path, pixels, quality=90):
    h = len(pixels)
    w = len(pixels[0])
    ppm = b"P6\n%d %d\n255\n" % (w, h) + b"".join(bytes(p[:3]) for row in pixels for p in row)
    with tempfile.NamedTemporaryFile(suffix=".ppm", delete=False) as f:
        f.write(ppm)
        name = f.name
    try:
        with open(path, "wb") as out:
            subprocess.run(["cjpeg", "-quality", str(quality), "-optimize", name], stdout=out,
                           check=True)
    finally:
        os.unlink(name)


def placeholder_cover():
    """80 x 80: a pale card with a dashed frame and a heart, for an account with no pictures."""
    size = 80
    px = [[(236, 236, 240) for _ in range(size)] for _ in range(size)]
    for i in range(4, size - 4):
        if (i // 4) % 2 == 0:
            for (x, y) in ((i, 4), (i, size - 5), (4, i), (size - 5, i)):
                px[y][x] = (168, 168, 180)
    cx, cy = size / 2, size / 2 + 2
    for y in range(size):
        for x in range(size):
            # A heart: two discs over a triangle.
            dx, dy = (x - cx) / 18.0, (cy - y) / 18.0
            if (dx * dx + dy * dy - 1) ** 3 - dx * dx * dy * dy * dy <= 0:
                px[y][x] = (214, 120, 140)
    return px


def png(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def canvas(bg, size=16):
    return [[bg for _ in range(size)] for _ in range(size)]


def disc(px, cx, cy, r, colour):
    for y in range(len(px)):
        for x in range(len(px[0])):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = colour


def rect(px, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = colour


def arrow_down(px, colour):
    rect(px, 6, 2, 9, 8, colour)
    for i in range(6):
        rect(px, 2 + i, 8 + i, 13 - i, 8 + i, colour)


def album(px, colour, mark=None):
    rect(px, 2, 3, 13, 12, colour)
    rect(px, 4, 5, 11, 10, (255, 255, 255))
    disc(px, 9, 7, 1.5, colour)
    if mark:
        rect(px, 10, 10, 14, 14, mark)


def main():
    px = canvas(TRAY_BG)
    disc(px, 7.5, 7.5, 7, (40, 110, 200))
    arrow_down(px, (255, 255, 255))
    bmp("res/tray_down.bmp", px)

    px = canvas(ROW_BG); album(px, (70, 120, 190)); bmp("res/hisA.bmp", px)
    px = canvas(ROW_BG); album(px, (70, 120, 190), (40, 170, 60)); bmp("res/hisB.bmp", px)

    px = canvas(ROW_BG); arrow_down(px, (40, 150, 60)); bmp("res/tranA.bmp", px)
    px = canvas(ROW_BG); rect(px, 3, 3, 12, 12, (190, 60, 50)); bmp("res/tranStop.bmp", px)
    px = canvas(ROW_BG)
    for i in range(5):
        rect(px, 2 + i, 8 + i, 3 + i, 9 + i, (40, 150, 60))
    for i in range(8):
        rect(px, 6 + i, 11 - i, 7 + i, 12 - i, (40, 150, 60))
    bmp("res/tranSign.bmp", px)

    px = canvas(ROW_BG)
    rect(px, 2, 2, 13, 13, (60, 60, 60))
    for y in (5, 8, 11):
        rect(px, 4, y, 11, y, (230, 230, 90))
    bmp("res/ptt_thread.bmp", px)

    px = canvas(ROW_BG); disc(px, 7.5, 7.5, 6, (90, 90, 160)); rect(px, 7, 4, 8, 8, (255, 255, 255))
    rect(px, 8, 8, 11, 9, (255, 255, 255)); bmp("res/mainmenu_history.bmp", px)
    px = canvas(ROW_BG); disc(px, 7.5, 7.5, 4, (120, 120, 190)); bmp("res/submenu_history.bmp", px)

    star = (230, 170, 30)
    px = canvas(ROW_BG)
    for y in range(16):
        for x in range(16):
            dx, dy = abs(x - 7.5), y - 7.5
            if dx + abs(dy) * 0.6 < 5 or (abs(dy) < 1.5 and dx < 7):
                px[y][x] = star
    bmp("res/submenu_favorits.bmp", px)
    px = canvas(ROW_BG); rect(px, 1, 4, 14, 13, star); rect(px, 1, 2, 6, 4, star)
    bmp("res/favorites_tab.bmp", px)

    big = [[(0, 0, 0, 0) for _ in range(32)] for _ in range(32)]
    for y in range(32):
        for x in range(32):
            if (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 15 ** 2:
                big[y][x] = (40, 110, 200, 255)
    for y in range(7, 19):
        for x in range(13, 19):
            big[y][x] = (255, 255, 255, 255)
    for i in range(8):
        for x in range(8 + i, 24 - i):
            big[18 + i][x] = (255, 255, 255, 255)
    png("res/tarvo.png", big)


# The application icon's shapes on a 32 x 32 grid: a blue disc with a white arrow pointing down.
ICON_BLUE = (40, 110, 200)
DESKTOP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icon_colour(x, y):
    """Colour (with alpha) of the point (x, y) of the 32 x 32 grid."""
    if 13 <= x < 19 and 7 <= y < 19:
        return (255, 255, 255, 255)
    if 18 <= y < 26:
        i = y - 18
        if 8 + i <= x < 24 - i:
            return (255, 255, 255, 255)
    if (x - 16) ** 2 + (y - 16) ** 2 <= 15 ** 2:
        return ICON_BLUE + (255,)
    return (0, 0, 0, 0)


def desktop_icon(size, samples=4):
    """The application icon at any size, smoothed by averaging samples x samples points a pixel."""
    px = []
    step = 32.0 / size / samples
    for py in range(size):
        row = []
        for qx in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = icon_colour((qx * samples + sx + 0.5) * step,
                                             (py * samples + sy + 0.5) * step)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(alpha)),))
        px.append(row)
    return px


def desktop_icons():
    os.makedirs("desktop/icons", exist_ok=True)
    for size in DESKTOP_ICON_SIZES:
        png("desktop/icons/tarvo-%d.png" % size, desktop_icon(size))


def main_with_cover():
    main()
    desktop_icons()
    jpeg("res/favorites_empty.jpg", placeholder_cover())


if __name__ == "__main__":
    main_with_cover()
