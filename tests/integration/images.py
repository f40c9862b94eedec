"""Frames as RGB images: reading the game's PPM files, reading and writing PNG, comparing."""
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


def read_png(path):
    """An 8-bit RGB PNG with filter 0 on every row, as our tools write it, as an Image."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG")
    pos, header, idat = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    check(header is not None and header[2:] == (8, 2, 0, 0, 0), f"{path}: not an 8-bit RGB PNG ({header})")
    width, height, stride = header[0], header[1], header[0] * 3
    raw = zlib.decompress(idat)
    check(len(raw) == height * (stride + 1), f"{path}: {len(raw)} bytes of pixels for {width}x{height}")
    rows = [raw[y * (stride + 1):(y + 1) * (stride + 1)] for y in range(height)]
    check(all(row[0] == 0 for row in rows), f"{path}: rows with a filter other than 0")
    return Image(width, height, b"".join(row[1:] for row in rows))
