"""Draws the Steam library artwork of the game's shortcut, at the sizes Steam shows it.

Run at build time: make_steam_art.py OUT writes portrait.png (600x900), capsule.png (920x430),
hero.png (1920x620), logo.png (1280x360, transparent) and icon.png (256x256) into OUT. The images
are plain drawing in the launcher's colours (dark background, accent gold) with the title in a
blocky letter face defined below; the PNG writer is our own (zlib from the standard library).
"""

import os
import struct
import sys
import zlib

GOLD = (214, 173, 82, 255)
LIGHT = (236, 232, 222, 255)
TOP = (30, 31, 38)
BOTTOM = (12, 12, 16)
CLEAR = (0, 0, 0, 0)

# 5x7 letters, one string of five cells per row ("#" drawn).
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".####", "#....", "#....", "#....", "#....", "#....", ".####"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    " ": ["....."] * 7,
}


class Canvas:
    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.rows = [bytearray(background(y) * width) for y in range(height)]

    def fill(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, x0), min(self.width, x1)
        if x1 <= x0:
            return
        run = bytes(colour) * (x1 - x0)
        for y in range(max(0, y0), min(self.height, y1)):
            self.rows[y][x0 * 4:x1 * 4] = run

    def text(self, words, cell, centre_y, colour):
        """Draws `words` centred across the canvas with letters of 5x7 cells of `cell` pixels."""
        width = (len(words) * 6 - 1) * cell
        left, top = (self.width - width) // 2, centre_y - 7 * cell // 2
        for i, letter in enumerate(words):
            for row, cells in enumerate(GLYPHS[letter]):
                for col, on in enumerate(cells):
                    if on == "#":
                        x, y = left + (i * 6 + col) * cell, top + row * cell
                        self.fill(x, y, x + cell, y + cell, colour)

    def png(self):
        raw = b"".join(b"\0" + bytes(row) for row in self.rows)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def gradient(height):
    def colour(y):
        t = y / max(1, height - 1)
        return bytes(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)) + b"\xff"
    return colour


def fit(words, width, share):
    """The cell size that makes `words` take about `share` of `width`."""
    return max(1, int(width * share) // (len(words) * 6 - 1))


def titled(width, height, title_y, band):
    """A dark picture with the title, "RECOMPILED" below it and a gold rule between them."""
    c = Canvas(width, height, gradient(height))
    big = fit("TARVO", width, 0.7)
    small = max(1, big * 2 // 5)
    c.text("TARVO", big, title_y, LIGHT)
    rule_y = title_y + 7 * big // 2 + big
    c.fill(width // 6, rule_y, width - width // 6, rule_y + max(2, big // 3), GOLD)
    c.text("RECOMPILED", small, rule_y + big + 7 * small // 2, GOLD)
    if band:
        c.fill(0, height - max(4, height // 60), width, height, GOLD)
    return c


def logo():
    c = Canvas(1280, 360, lambda y: bytes(CLEAR))
    big = fit("TARVO", 1280, 0.6)
    c.text("TARVO", big, 130, LIGHT)
    small = big * 2 // 5
    c.text("RECOMPILED", small, 130 + 7 * big // 2 + 2 * small + 7 * small // 2, GOLD)
    return c


def icon():
    c = Canvas(256, 256, gradient(256))
    c.fill(0, 0, 256, 12, GOLD)
    c.fill(0, 244, 256, 256, GOLD)
    c.text("T", 24, 128, GOLD)
    return c


def main(out):
    os.makedirs(out, exist_ok=True)
    pictures = {
        "portrait.png": titled(600, 900, 360, True),
        "capsule.png": titled(920, 430, 150, True),
        "hero.png": titled(1920, 620, 220, False),
        "logo.png": logo(),
        "icon.png": icon(),
    }
    for name, canvas in pictures.items():
        path = os.path.join(out, name)
        data = canvas.png()
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
