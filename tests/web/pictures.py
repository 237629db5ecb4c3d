# SPDX-License-Identifier: MIT
"""The pictures the page's tests and the web benchmark use, made with the
standard library: BMPs of every depth and row order, PNGs, a photograph-like
picture, and a reader of 24-bit BMPs."""
import math
import random
import struct
import zlib


def bmp24_rgb(data):
    """(width, height, RGB rows top first) of a plain 24-bit BMP."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    rows = abs(height)
    stride = (3 * width + 3) & ~3
    out = bytearray()
    for r in range(rows):
        stored = rows - 1 - r if height > 0 else r
        row = data[offset + stored * stride: offset + stored * stride + 3 * width]
        rgb = bytearray(len(row))
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::3], row[1::3], row[0::3]
        out += rgb
    return width, rows, bytes(out)


def write_bmp(path, width, height, pixels, depth, top_down=False, palette=None):
    """A BMP with a 40-byte header. `pixels`: row-major palette indices
    (depth < 24) or (r, g, b) tuples (depth 24), top row first."""
    stride = ((width * depth + 31) // 32) * 4
    rows = []
    for r in range(height):
        line = pixels[r * width:(r + 1) * width]
        if depth == 24:
            raw = b"".join(bytes((b, g, r_)) for r_, g, b in line)
        else:
            bits = 0
            nbits = 0
            raw = bytearray()
            for index in line:
                bits = bits << depth | index
                nbits += depth
                if nbits == 8:
                    raw.append(bits)
                    bits = nbits = 0
            if nbits:
                raw.append(bits << (8 - nbits))
            raw = bytes(raw)
        rows.append(raw + bytes(stride - len(raw)))
    if not top_down:
        rows.reverse()
    table = b""
    if depth < 24:
        entries = list(palette) + [(0, 0, 0)] * ((1 << depth) - len(palette))
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in entries)
    offset = 14 + 40 + len(table)
    body = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, depth, 0,
                       len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + body)


def write_png(path, width, height, row_of):
    """An 8-bit RGB PNG; row_of(y) gives the row's 3 * width bytes."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    compressor = zlib.compressobj(6)
    parts = []
    for y in range(height):
        parts.append(compressor.compress(b"\0" + row_of(y)))
    parts.append(compressor.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(parts)))
        f.write(chunk(b"IEND", b""))


def png_header(width, height):
    """The first bytes of a PNG of width x height: its signature and IHDR
    chunk, no pixels."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(ihdr)) + b"IHDR" + ihdr +
            struct.pack(">I", zlib.crc32(b"IHDR" + ihdr) & 0xFFFFFFFF))


def jpeg_header(width, height):
    """The first bytes of a baseline JPEG of width x height: SOI and a frame
    header (SOF0) of three components, nothing more."""
    components = b"".join(bytes((i, 0x11, 0)) for i in (1, 2, 3))
    frame = struct.pack(">BHHB", 8, height, width, 3) + components
    return b"\xff\xd8\xff\xc0" + struct.pack(">H", 2 + len(frame)) + frame


def photo_row(width, height, seed=1):
    """Rows of a picture with what a photograph has and a logo has not:
    smooth gradients, soft shapes and noise in every pixel."""
    rng = random.Random(seed)
    noise = bytes(rng.randrange(256) for _ in range(65536))

    def row(y):
        out = bytearray(3 * width)
        for x in range(width):
            n = noise[(x * 7919 + y * 104729) & 0xFFFF] % 23 - 11
            d = math.hypot(x - width * 0.62, y - height * 0.4) / (0.35 * width)
            glow = max(0.0, 1.0 - d)
            r = 40 + 150 * y / height + 60 * glow + n
            g = 70 + 110 * x / width + 80 * glow * glow + n
            b = 160 - 100 * y / height + 40 * math.sin(x / 37.0) + n
            out[3 * x:3 * x + 3] = bytes(max(0, min(255, int(v))) for v in (r, g, b))
        return bytes(out)
    return row
