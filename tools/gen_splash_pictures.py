#!/usr/bin/env python3
"""Draws the two splash pictures as PNG files (standard library only, so the build needs no
image tools or fonts): a woven square of red and cyan threads, the product name in
a small block font with a red/cyan stereo fringe, and the version under it.

  gen_splash_pictures.py VERSION_H OUT_DIR

The version is read from `kVersion` in VERSION_H. OUT_DIR receives splash_102.png (the player's
picture) and splash_103.png (developer mode: another background and a "DEV" mark). The same
input always gives the same bytes."""
import os
import re
import struct
import sys
import zlib

WIDTH, HEIGHT = 395, 390
BACKGROUNDS = {102: (18, 26, 52), 103: (40, 18, 48)}
RED, CYAN, WHITE, GREY = (200, 40, 40), (40, 190, 200), (250, 250, 250), (170, 176, 190)
# The runtime text ("Stereoloom <version>" in GDI+) is drawn over the band below this row.
TEXT_BAND_TOP = 340

# 5 x 7 block glyphs, top row first.
GLYPHS = {
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    " ": ["00000"] * 7,
}


def read_version(version_h):
    with open(version_h, encoding="utf-8") as f:
        match = re.search(r'kVersion\s*=\s*"([^"]+)"', f.read())
    if not match:
        sys.exit(f"gen_splash_pictures: no kVersion in {version_h}")
    return match.group(1)


class Picture:
    def __init__(self, background):
        self.rows = [[background] * WIDTH for _ in range(HEIGHT)]

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(max(y0, 0), min(y1, HEIGHT)):
            row = self.rows[y]
            for x in range(max(x0, 0), min(x1, WIDTH)):
                row[x] = colour

    def text_mask(self, text, scale):
        """Set of (x, y) pixels of `text` drawn at the origin, glyphs one pixel-column apart."""
        pixels = set()
        for i, char in enumerate(text):
            glyph = GLYPHS[char]
            for gy, line in enumerate(glyph):
                for gx, bit in enumerate(line):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                pixels.add((i * 6 * scale + gx * scale + dx, gy * scale + dy))
        return pixels

    def text(self, text, scale, y, colour, fringe=0):
        """Centred text; with `fringe`, a red copy to the left and a cyan copy to the right
        show through where the two eyes' copies do not meet."""
        width = len(text) * 6 * scale - scale
        x = (WIDTH - width) // 2
        mask = self.text_mask(text, scale)
        left = {(px - fringe, py) for px, py in mask}
        right = {(px + fringe, py) for px, py in mask}
        for px, py in (left | right) if fringe else mask:
            both = not fringe or ((px, py) in left and (px, py) in right)
            shade = colour if both else (RED if (px, py) in left else CYAN)
            if 0 <= x + px < WIDTH and 0 <= y + py < HEIGHT:
                self.rows[y + py][x + px] = shade

    def weave(self, x0, y0, size, period, thread):
        """Red threads across, cyan threads down, each passing over and under in turn."""
        count = size // period
        for i in range(count):
            self.fill(x0, y0 + i * period, x0 + size, y0 + i * period + thread, RED)
        for j in range(count):
            for i in range(count):
                if (i + j) % 2 == 0:
                    continue  # the red thread lies on top at this crossing
                self.fill(x0 + j * period, y0 + i * period, x0 + j * period + thread, y0 + i * period + thread, CYAN)
            # Between the crossings the cyan thread is visible.
            for i in range(count):
                top = y0 + i * period + thread
                self.fill(x0 + j * period, top, x0 + j * period + thread, min(top + period - thread, y0 + size), CYAN)

    def png(self):
        """8-bit RGB, every row with filter 0: the flat colours deflate to a few KB."""
        raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in self.rows)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def draw(identifier, version):
    picture = Picture(BACKGROUNDS[identifier])
    picture.weave(110, 36, 175, 25, 13)
    picture.text("STEREOLOOM", 5, 232, WHITE, fringe=3)
    picture.text(version, 3, 286, GREY)
    if identifier == 103:
        picture.text("DEV", 2, 316, CYAN)
    return picture.png()


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    version = read_version(argv[1])
    os.makedirs(argv[2], exist_ok=True)
    for identifier in BACKGROUNDS:
        data = draw(identifier, version)
        path = os.path.join(argv[2], f"splash_{identifier}.png")
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue  # unchanged: the resources are not rebuilt
        except FileNotFoundError:
            pass
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
