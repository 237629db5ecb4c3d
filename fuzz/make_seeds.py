#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

fuzz_load_bitmap      the BMP suite files (tests/data/bmpsuite), and small
                      and 800 x 600 bitmaps of every header form and depth
fuzz_splice_template  the example template and small templates that take
                      each way through the splicer
fuzz_driver           a 32-bit little-endian bitmap length, the bitmap, then
                      the template: inputs that reach every end of the tool
fuzz_preview_records  firmware files: sound images and each kind of broken
                      record line or image region
fuzz_startup_decode   startup-image words, low byte first: sound streams and
                      each kind of broken one
fuzz_fit              bitmaps for corvane-fit: pictures that fit, that need
                      fewer colours, that need merged runs, and refused ones
fuzz_header_fields    a format's number, then a file's first bytes: each
                      format's header, EXIF orientations, a JPEG's markers
                      to its end, a GIF's frame off its screen
fuzz_place_fit        a mode, an orientation, a background, the picture's
                      and the screen's sizes and a few RGBA pixels: each
                      mode, turned and not, with and without fitting
fuzz_pixel_stream     an options byte, a read size, then a decoder's answer:
                      whole, shrunk, drawn larger, refused, cut short
fuzz_gif_stream       a read size, then a GIF: flat and patterned, interlaced
                      and not, on a part of its screen, with a transparent
                      colour and a local table, a second frame, cut short

The 800 x 600 seeds stay below libFuzzer's default largest input (1 MiB):
24-bit pictures of that size are left to the small seeds. The
driver's seeds are 1-bit pictures, or headers with planes 0 (a black picture
of no rows), so that each run is quick; the depths are the reader's seeds.

Uses the standard library only. Run from anywhere: python3 fuzz/make_seeds.py
"""
import os
import shutil
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import heif_grid  # noqa: E402
from make_hostile_pictures import gif_blocks, lzw_bytes  # noqa: E402
IMAGE_END = ":02000002F60006"


# Bytes 40 to 55 of a Windows version 4 or 5 header as its writers fill
# them: the red, green, blue and alpha masks, then the colour-space type
# "sRGB". In a header of 64 bytes or fewer they would be refused as OS/2 fields.
WINDOWS_MASKS = struct.pack("<IIIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0x73524742)


def info_header(size, width, height, bit_count, planes=1, masks=False):
    """The info header in the core layout (size 12) or the 64-byte layout,
    cut or zero-extended to `size` bytes; `masks` fills bytes 40 to 59 with
    WINDOWS_MASKS."""
    if size <= 12:
        return struct.pack("<IHHHH", size, width & 0xFFFF, height & 0xFFFF, planes, bit_count)
    full = struct.pack("<IiiHHIIIIII", size, width, height, planes, bit_count, 0, 0, 2835, 2835, 0, 0)
    if masks:
        full += WINDOWS_MASKS
    full += bytes(64 - len(full))
    return (full + bytes(max(0, size - 64)))[:size]


def bitmap(width, height, depth, pixel, header=40, table=None, planes=1, signature=b"BM",
           masks=False):
    """A bitmap whose picture row r, column c is pixel(r, c): 0xRRGGBB at
    depth 24, an X1R5G5B5 word at depth 16 (stored little-endian, no colour
    table), a table index below that. A positive height is stored bottom
    row first."""
    info = info_header(header, width, height, depth, planes, masks)
    entry = 3 if header <= 12 else 4
    colours = b""
    if depth <= 8:
        table = table or [(i * 37 & 0xFF, i * 91 & 0xFF, i * 13 & 0xFF) for i in range(1 << depth)]
        for b, g, r in table:
            colours += bytes((b, g, r)) + bytes(entry - 3)
    rows = []
    count = abs(height)
    for k in range(count):
        r = k if height < 0 else count - 1 - k
        if depth == 24:
            row = b"".join(struct.pack("<I", pixel(r, c))[:3] for c in range(width))
        elif depth == 16:
            row = b"".join(struct.pack("<H", pixel(r, c)) for c in range(width))
        else:
            per = 8 // depth
            out = bytearray()
            for c in range(0, width, per):
                v = 0
                for j in range(per):
                    v = (v << depth) | (pixel(r, c + j) if c + j < width else 0)
                out.append(v)
            row = bytes(out)
        rows.append(row + bytes(-len(row) % 4))
    offset = 14 + len(info) + len(colours)
    data = b"".join(rows)
    head = struct.pack("<2sIHHI", signature, offset + len(data), 0, 0, offset)
    return head + info + colours + data


def planes0(width, height, bit_count):
    """A header with planes 0: depth 0, so a colour table of one entry and
    no rows."""
    info = info_header(40, width, height, bit_count, 0) + bytes((0x40, 0x80, 0xC0, 0))
    return struct.pack("<2sIHHI", b"BM", 14 + len(info), 0, 0, 14 + len(info)) + info


def shapes(levels):
    """Flat shapes: codes to a few words a row."""
    def pixel(r, c):
        if 100 <= r < 300 and 200 <= c < 500:
            return 1 % levels
        if (r - 400) ** 2 + (c - 600) ** 2 < 90 ** 2:
            return 2 % levels
        return 0
    return pixel


def asymmetric555(r, c):
    """X1R5G5B5 words: red down the rows, blue along them, bit 15 in every
    third pixel."""
    return ((r + c) % 3 == 0) << 15 | ((3 + 2 * r) & 31) << 10 | ((9 + r + 3 * c) & 31) << 5 | ((1 + 2 * c) & 31)


def shapes555(r, c):
    return (0x7C00, 0x03E0, 0x801F)[shapes(3)(r, c)]


def asymmetric(r, c):
    return ((0x10 + 0x10 * r) & 0xFF) << 16 | ((0x80 + 3 * r + c) & 0xFF) << 8 | ((1 + 0x10 * c) & 0xFF)


def record(address, rtype, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + data
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)


def template(end="\r\n", tail_records=2):
    lines = [record(0, 4, b"\x00\x00"), record(0, 2, b"\xe0\x00"),
             record(0, 0, bytes(range(16))), record(16, 0, bytes(range(16, 24))),
             IMAGE_END]
    lines += [record(16 * i, 0, bytes([i] * 16)) for i in range(tail_records)]
    lines.append(record(0, 1, b""))
    return end.join(lines) + end


def startup_words(width, height, rows):
    """The startup image of `rows` (each a list of (count, word) runs that
    fill its width) as words: the header, then runs and literals."""
    words = [width, height, 0x0110, 0, 0, 0x1A00, 0, 0x00E0, 0, 0, 0, 0, 0x0100]
    for row in rows[:height]:
        for count, word in row:
            while count > 0:
                k = min(count, 204)
                if k > 1:
                    words.append(k << 8 | 0xCD)
                words.append(word)
                count -= k
    return words


def word_bytes(words):
    return b"".join(struct.pack("<H", w & 0xFFFF) for w in words)


def firmware(words, end="\r\n", first=0):
    """A firmware file holding `words` as its image, 16 bytes a record."""
    data = word_bytes(words)
    lines = [record(0, 4, b"\x00\x00"), record(0, 2, b"\xe0\x00")]
    lines += [record(first + i, 0, data[i:i + 16]) for i in range(0, len(data), 16)]
    lines += [IMAGE_END, record(0, 1, b"")]
    return end.join(lines) + end


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def driver_input(bmp, tpl):
    if isinstance(tpl, str):
        tpl = tpl.encode("latin-1")
    return struct.pack("<I", len(bmp)) + bmp + tpl


def place_input(mode, orientation, background, width, height, screen_width, screen_height,
                pixels):
    """fuzz_place_fit's input (the layout is at the top of fuzz_place_fit.cpp);
    the screen's sides are 1 + 4k."""
    return (bytes([mode, orientation]) + bytes(background) +
            struct.pack("<HHBB", width - 1, height - 1, (screen_width - 1) // 4,
                        (screen_height - 1) // 4) + bytes(pixels))


def stream_record(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload


def stream_answer(stored, orientation, sent, rows=None, done=True):
    """A decoder's answer: INFO, the rows (all of them unless given), DONE."""
    width, height = sent
    out = stream_record(b"INFO", struct.pack("<6i", stored[0], stored[1], orientation, width, height, 0))
    pixels = bytes((i * 7) & 0xFF for i in range(4 * width * height))
    count = height if rows is None else rows
    for y in range(count):
        out += stream_record(b"ROWS", pixels[4 * width * y:4 * width * (y + 1)])
    return out + (stream_record(b"DONE", b"") if done else b"")


def stream_fail(status, width, height, text):
    return stream_record(b"FAIL", struct.pack("<3i", status, width, height) + text)


def tiff(entries, big_endian=False):
    """A TIFF header and one IFD of (tag, type, value) entries of count 1."""
    e = ">" if big_endian else "<"
    out = (b"MM" if big_endian else b"II") + struct.pack(e + "HI", 42, 8)
    out += struct.pack(e + "H", len(entries))
    for tag, kind, value in entries:
        packed = struct.pack(e + "HH", value, 0) if kind == 3 else struct.pack(e + "I", value)
        out += struct.pack(e + "HHI", tag, kind, 1) + packed
    return out + b"\0\0\0\0"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def jpeg_segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def heif_box(kind, body, full=False):
    body = (b"\0\0\0\0" if full else b"") + body
    return struct.pack(">I", len(body) + 8) + kind + body


def gif_stream_seeds():
    # 4 colours (codes of 3 bits): a clear code before every code, so that
    # the width never grows; then the end code.
    def frame(left, top, width, height, flags, values, table=b""):
        data = lzw_bytes([(v, 3) for x in values for v in (4, x)] + [(5, 3)])
        return (b"," + struct.pack("<HHHHB", left, top, width, height, flags) + table + b"\x02"
                + gif_blocks(data))

    colours = b"\0\0\0\xff\0\0\0\xff\0\0\0\xff"
    head = b"GIF89a" + struct.pack("<HH", 6, 4) + b"\x81\0\0" + colours
    pattern = [(x + y) % 4 for y in range(4) for x in range(6)]
    seeds = [
        ("plain", 7, head + frame(0, 0, 6, 4, 0, pattern) + b";"),
        ("interlaced", 3, head + frame(0, 0, 6, 4, 0x40, pattern) + b";"),
        ("offset-transparent", 255, head + b"\x21\xf9\x04\x01\0\0\x02\0"
         + frame(2, 1, 3, 2, 0x81, pattern[:6], colours[::-1]) + b";"),
        ("reaching-past", 1, head + frame(4, 3, 4, 3, 0, pattern[:12]) + b";"),
        ("two-frames", 64, head + frame(0, 0, 6, 4, 0, pattern) + frame(0, 0, 2, 2, 0, [1] * 4) + b";"),
        ("cut", 5, (head + frame(0, 0, 6, 4, 0, pattern))[:40]),
    ]
    for name, piece, data in seeds:
        write("fuzz_gif_stream", name, bytes([piece]) + data)


# Formats by their number in fuzz_header_fields: PNG, GIF, JPEG, TIFF, WebP,
# HEIF, BMP.
def header_fields_seeds():
    exif6 = tiff([(274, 3, 6)])
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 7, 5, 8, 2, 0, 0, 0))
           + png_chunk(b"eXIf", tiff([(274, 3, 3)], True)) + png_chunk(b"IEND", b""))
    gif = (b"GIF89a" + struct.pack("<HH", 40, 30) + b"\x80\0\0" + b"\0\0\0\xff\xff\xff"
           + b"\x21\xf9\x04\0\0\0\0\0" + b"," + struct.pack("<HHHH", 10, 5, 20, 10)
           + b"\0\x02\x02\x44\x01\0;")
    frame = jpeg_segment(0xC0, b"\x08" + struct.pack(">HH", 5, 7) + b"\x01\x01\x11\x00")
    scan = jpeg_segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + b"\x12\xff\x00\x34\xff\xd3\x56"
    jpeg = (b"\xff\xd8" + jpeg_segment(0xE1, b"Exif\0\0" + exif6) + frame + scan + b"\xff\xd9")
    progressive = b"\xff\xd8" + frame.replace(b"\xff\xc0", b"\xff\xc2") + scan + scan + b"\xff\xd9"
    webp_x = (b"RIFF\0\0\0\0WEBPVP8X" + struct.pack("<I", 10) + b"\x08\0\0\0\x06\0\0\x04\0\0"
              + b"EXIF" + struct.pack("<I", len(exif6)) + exif6)
    webp_l = b"RIFF\0\0\0\0WEBPVP8L" + struct.pack("<I", 5) + b"\x2f" + struct.pack("<I", 6 | 4 << 14)
    webp = b"RIFF\0\0\0\0WEBPVP8 " + struct.pack("<I", 10) + b"\0\0\0\x9d\x01\x2a\x07\0\x05\0"
    ispe = heif_box(b"ispe", struct.pack(">II", 64, 64), full=True)
    heif = (heif_box(b"ftyp", b"heic\0\0\0\0mif1heic")
            + heif_box(b"meta", heif_box(b"iprp", heif_box(b"ipco", ispe + ispe)), full=True))
    seeds = [
        ("png", 0, png), ("gif-offset", 1, gif), ("jpeg-exif6", 2, jpeg),
        ("jpeg-progressive", 2, progressive), ("jpeg-cut", 2, jpeg[:-5]),
        ("tiff-le", 3, tiff([(256, 3, 7), (257, 4, 5), (274, 3, 8)])),
        ("tiff-be", 3, tiff([(256, 4, 70000), (257, 3, 9)], True)),
        ("bigtiff", 3, b"II\x2b\0\x08\0\0\0" + struct.pack("<QQ", 16, 2)
         + struct.pack("<HHQQ", 256, 16, 1, 9) + struct.pack("<HHQQ", 257, 16, 1, 4) + b"\0" * 8),
        ("webp-extended", 4, webp_x), ("webp-lossless", 4, webp_l), ("webp-lossy", 4, webp),
        ("heif", 5, heif),
        # A grid of 2 x 2 tiles, turned and mirrored; the tiles' data and
        # configuration are stand-ins (only the boxes are read).
        ("heif-grid", 5, heif_grid.grid_file([(heif_box(b"hvcC", bytes(23)), b"\0\0\0\x02\x26\x01")] * 4,
                                             2, 2, 100, 70, 64, 64, irot=1, imir=1)),
        ("bmp", 6, bitmap(5, 3, 24, asymmetric)), ("bmp-core", 6, bitmap(5, 3, 24, asymmetric, header=12)),
    ]
    for name, number, data in seeds:
        write("fuzz_header_fields", name, bytes([number]) + data)


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)

    # fuzz_load_bitmap
    suite = os.path.join(ROOT, "tests", "data", "bmpsuite")
    for kind in sorted(os.listdir(suite)):
        for name in sorted(os.listdir(os.path.join(suite, kind))):
            with open(os.path.join(suite, kind, name), "rb") as f:
                write("fuzz_load_bitmap", "bmpsuite-%s-%s" % (kind, name), f.read())
    for header in (12, 40, 64, 124):
        for depth in (1, 4, 8, 16, 24):
            if depth == 24:
                pixel = asymmetric
            elif depth == 16:
                pixel = asymmetric555
            else:
                pixel = lambda r, c, d=depth: (r * 5 + c * 3) % (1 << d)
            write("fuzz_load_bitmap", "small-h%d-d%d.bmp" % (header, depth),
                  bitmap(5, 3, depth, pixel, header=header))
    for header, depth in ((40, 1), (12, 1), (64, 1), (124, 1), (12, 4), (40, 4)):
        write("fuzz_load_bitmap", "800x600-h%d-d%d.bmp" % (header, depth),
              bitmap(800, 600, depth, shapes(1 << depth), header=header))
    write("fuzz_load_bitmap", "800x600-topdown-d8.bmp", bitmap(800, -600, 8, shapes(256)))
    write("fuzz_load_bitmap", "800x600-h40-d16.bmp", bitmap(800, 600, 16, shapes555))
    for header in (108, 124):
        write("fuzz_load_bitmap", "small-h%d-masks-d24.bmp" % header,
              bitmap(5, 3, 24, asymmetric, header=header, masks=True))
        write("fuzz_load_bitmap", "small-h%d-masks-d16.bmp" % header,
              bitmap(5, -3, 16, asymmetric555, header=header, masks=True))
    write("fuzz_load_bitmap", "small-h64-masks-d24.bmp",
          bitmap(5, 3, 24, asymmetric, header=64, masks=True))  # refused: OS/2 fields
    write("fuzz_load_bitmap", "800x600-planes0.bmp", planes0(800, 600, 24))
    write("fuzz_load_bitmap", "small-topdown-d24.bmp", bitmap(4, -3, 24, asymmetric))
    write("fuzz_load_bitmap", "small-ci.bmp", bitmap(3, 2, 24, asymmetric, signature=b"CI"))
    write("fuzz_load_bitmap", "small-cp.bmp", bitmap(3, 2, 24, asymmetric, signature=b"CP"))
    write("fuzz_load_bitmap", "small-h200-d8.bmp", bitmap(3, 2, 8, lambda r, c: r + c, header=200))

    # fuzz_splice_template
    with open(os.path.join(ROOT, "examples", "x1oemconfig.he_"), "rb") as f:
        example = f.read()
    write("fuzz_splice_template", "example.he_", example)
    write("fuzz_splice_template", "crlf.he_", template("\r\n"))
    write("fuzz_splice_template", "lf.he_", template("\n"))
    write("fuzz_splice_template", "no-final-line-end.he_", template("\n")[:-1])
    write("fuzz_splice_template", "ctrl-z-in-tail.he_", template("\r\n") + "\x1a:00000001FF\r\n")
    write("fuzz_splice_template", "ctrl-z-before-end.he_", "a\r\nb\r\n:1000\x1a" + IMAGE_END + "\r\n")
    write("fuzz_splice_template", "end-as-last-line.he_", "a\nb\nc\n" + IMAGE_END)
    write("fuzz_splice_template", "end-in-head.he_", IMAGE_END + "\n" + IMAGE_END + "\n")
    write("fuzz_splice_template", "two-lines.he_", "a\r\nb\r\n")
    write("fuzz_splice_template", "lone-cr.he_", "a\r\r\nb\rc\n" + IMAGE_END + "\r\r\n")

    # fuzz_driver
    small = template("\r\n")
    write("fuzz_driver", "d1-example.in", driver_input(bitmap(800, 600, 1, shapes(2)), example))
    write("fuzz_driver", "d1-topdown.in", driver_input(bitmap(800, -600, 1, shapes(2)), small))
    write("fuzz_driver", "d1-core.in", driver_input(bitmap(800, 600, 1, shapes(2), header=12), small))
    write("fuzz_driver", "d1-v5.in", driver_input(bitmap(800, 600, 1, shapes(2), header=124), small))
    write("fuzz_driver", "planes0.in",
          driver_input(planes0(800, 600, 24), template("\n")))
    write("fuzz_driver", "planes0-example.in", driver_input(planes0(800, 600, 8), example))
    cd = [(0x10, 0x20, 0x30), (0x6F, 0xFB, 0xFF)]  # the second converts to 0xFFCD
    write("fuzz_driver", "d1-colour-warning.in",
          driver_input(bitmap(800, 600, 1, shapes(2), table=cd), small))
    write("fuzz_driver", "d1-too-large.in",
          driver_input(bitmap(800, 600, 1, lambda r, c: c & 1), small))
    write("fuzz_driver", "d1-rejected.in",
          driver_input(bitmap(800, 600, 1, shapes(2)), "a\r\nb\r\n:00000001FF\r\n"))
    write("fuzz_driver", "small-size.in", driver_input(bitmap(5, 3, 24, asymmetric), small))
    write("fuzz_driver", "d16-v5.in",
          driver_input(bitmap(800, 600, 16, shapes555, header=124, masks=True), small))
    write("fuzz_driver", "empty-bitmap.in", driver_input(b"", small))

    # fuzz_preview_records
    small_rows = [[(3, 0xF800), (1, 0x001F)], [(1, 0x07E0), (3, 0xFFED)]]
    small_words = startup_words(4, 2, small_rows)
    big_rows = [[(300, 0x1234), (500, 0xFFED)] for _ in range(600)]
    write("fuzz_preview_records", "small.he_", firmware(small_words))
    write("fuzz_preview_records", "small-lf.he_", firmware(small_words, "\n"))
    write("fuzz_preview_records", "800x600.he_", firmware(startup_words(800, 600, big_rows)))
    write("fuzz_preview_records", "from-0x100.he_", firmware(small_words, first=0x100))
    text = firmware(small_words)
    write("fuzz_preview_records", "bad-checksum.he_", text.replace("F800", "F801", 1))
    write("fuzz_preview_records", "gap.he_",
          text.replace(record(16, 0, word_bytes(small_words)[16:32]),
                       record(32, 0, word_bytes(small_words)[16:32])))
    write("fuzz_preview_records", "type-02-inside.he_",
          text.replace(IMAGE_END, record(0, 2, b"\xf6\x01") + "\r\n" + IMAGE_END))
    write("fuzz_preview_records", "end-last-no-break.he_", "a\r\nb\r\n" + record(0, 0, b"\x01\x02") + "\r\n" + IMAGE_END)
    write("fuzz_preview_records", "line-too-long.he_", "a\r\nb\r\n:" + "0" * 600 + "\r\n" + IMAGE_END + "\r\n")
    write("fuzz_preview_records", "long-head.he_", "a" * 70000 + "\r\nb\r\n" + IMAGE_END + "\r\n")
    write("fuzz_preview_records", "near-miss-end.he_", "a\nb\n:02000002F60007\n" + IMAGE_END + "\n")
    write("fuzz_preview_records", "cr-cr-lf.he_", "a\r\r\nb\r\n" + record(0, 0, b"\x01\x02") + "\r\r\n" + IMAGE_END + "\r\n")

    # fuzz_startup_decode
    write("fuzz_startup_decode", "small.bin", word_bytes(small_words))
    write("fuzz_startup_decode", "800x600.bin", word_bytes(startup_words(800, 600, big_rows)))
    write("fuzz_startup_decode", "runs-of-204.bin",
          word_bytes(startup_words(408, 1, [[(204, 0x0001), (204, 0x0002)]])))
    write("fuzz_startup_decode", "header-only.bin", word_bytes(small_words[:13]))
    write("fuzz_startup_decode", "ends-early.bin", word_bytes(small_words[:-1]))
    write("fuzz_startup_decode", "runs-long.bin", word_bytes(small_words + [0x1111]))
    write("fuzz_startup_decode", "run-count-1.bin", word_bytes(small_words[:13] + [0x01CD, 1, 2, 3, 4, 5, 6, 7]))
    write("fuzz_startup_decode", "marker-after-marker.bin", word_bytes(small_words[:13] + [0x02CD, 0x02CD, 1, 2, 3, 4, 5]))

    # fuzz_fit
    write("fuzz_fit", "fits-d1.bmp", bitmap(800, 600, 1, shapes(2)))
    write("fuzz_fit", "fewer-colours-d4.bmp", bitmap(800, 600, 4, lambda r, c: (r // 3 + c // 5) % 16))
    write("fuzz_fit", "merge-runs-d1.bmp", bitmap(800, 600, 1, lambda r, c: (c // 2 + r) & 1))
    write("fuzz_fit", "cd-colour-d1.bmp", bitmap(800, 600, 1, shapes(2), table=cd))
    write("fuzz_fit", "small-d24.bmp", bitmap(5, 3, 24, asymmetric))
    write("fuzz_fit", "planes0.bmp", planes0(800, 600, 24))

    header_fields_seeds()
    gif_stream_seeds()

    # fuzz_place_fit
    write("fuzz_place_fit", "cover-wide",
          place_input(0, 1, (0, 0, 0), 80, 30, 201, 149, [255, 0, 0, 255, 0, 0, 255, 255] * 3))
    write("fuzz_place_fit", "contain-tall-o6",
          place_input(1, 6, (255, 255, 255), 30, 80, 101, 77, [0, 255, 0, 255, 10, 20, 30, 128]))
    write("fuzz_place_fit", "stretch-noise",
          place_input(2, 3, (1, 2, 3), 97, 61, 41, 33, range(256)))
    write("fuzz_place_fit", "none-transparent",
          place_input(3, 8, (200, 100, 50), 123, 77, 161, 121,
                      [9, 8, 7, 0, 250, 240, 230, 255, 1, 2, 3, 4]))
    write("fuzz_place_fit", "none-larger",
          place_input(3, 2, (0, 0, 0), 512, 300, 201, 149, [17, 34, 51, 255]))
    write("fuzz_place_fit", "cover-fitted",
          place_input(4, 1, (0, 0, 0), 300, 200, 801, 601, range(0, 256, 3)))

    # fuzz_pixel_stream: options (1: a raster picture), read size, answer
    write("fuzz_pixel_stream", "whole", b"\x01\x00" + stream_answer((40, 30), 1, (40, 30)))
    write("fuzz_pixel_stream", "shrunk-turned-bytewise",
          b"\x01\x01" + stream_answer((4000, 3000), 6, (10, 8)))
    write("fuzz_pixel_stream", "svg-drawn-larger", b"\x00\x07" + stream_answer((4, 3), 1, (16, 12)))
    write("fuzz_pixel_stream", "fail-after-rows",
          b"\x01\x00" + stream_answer((9, 9), 1, (9, 9), rows=3, done=False) +
          stream_fail(1, 9, 9, b"Premature end of JPEG file"))
    write("fuzz_pixel_stream", "too-large", b"\x01\x00" + stream_fail(2, 0, 0, b"1e30 x 30"))
    write("fuzz_pixel_stream", "cut", b"\x01\x00" + stream_answer((8, 8), 1, (8, 8), rows=5, done=False))


if __name__ == "__main__":
    main()
