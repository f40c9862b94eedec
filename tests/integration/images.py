"""Frames as RGB images: reading the game's PPM files, writing PNG, comparing."""
import struct
import zlib

from failures import check


class Image:
    """RGB pixels, rows from the top."""

    def __init__(self, width, height, pixels):
        assert len(pixels) == width * height * 3
        self.width, self.height, self.pixels = width, height, bytes(pixels)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def colours(self, box=None, inside=True):
        """{(r, g, b): count} over the whole image, or inside / outside a box
        (x0, y0, x1, y1 with the origin at the top left and exclusive ends)."""
        counts = {}
        stride = self.width * 3
        for y in range(self.height):
            row = self.pixels[y * stride:(y + 1) * stride]
            for x in range(self.width):
                if box is not None:
                    within = box[0] <= x < box[2] and box[1] <= y < box[3]
                    if within != inside:
                        continue
                key = row[x * 3:x * 3 + 3]
                counts[key] = counts.get(key, 0) + 1
        return {tuple(k): v for k, v in counts.items()}


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maximum, separated by white space
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    check(fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    check(len(pixels) == width * height * 3, f"{path}: truncated")
    return Image(width, height, pixels)


def write_png(path, image):
    """8-bit RGB PNG: signature, IHDR, one IDAT with filter 0 on every row, IEND."""
    stride = image.width * 3
    raw = b"".join(b"\x00" + image.pixels[y * stride:(y + 1) * stride] for y in range(image.height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def difference(a, b):
    """None when the images are equal, else a text locating the differing pixels."""
    if (a.width, a.height) != (b.width, b.height):
        return f"sizes differ: {a.width}x{a.height} and {b.width}x{b.height}"
    if a.pixels == b.pixels:
        return None
    count, first, box = 0, None, [a.width, a.height, -1, -1]
    for y in range(a.height):
        for x in range(a.width):
            if a.pixel(x, y) != b.pixel(x, y):
                count += 1
                first = first or (x, y, a.pixel(x, y), b.pixel(x, y))
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    x, y, pa, pb = first
    return (f"{count} pixels differ inside ({box[0]},{box[1]})-({box[2]},{box[3]}); "
            f"first at ({x},{y}): {pa} vs {pb}")


def read_bmp(path):
    """A 24-bit uncompressed BMP (bottom-up, rows padded to 4 bytes) as an Image."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"BM", f"{path}: not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    check(bits == 24 and compression == 0 and height > 0, f"{path}: not a bottom-up 24-bit BMP")
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride:offset + y * stride + width * 3]
        for x in range(width):
            b, g, r = row[x * 3:x * 3 + 3]
            pixels += bytes((r, g, b))
    return Image(width, height, pixels)
