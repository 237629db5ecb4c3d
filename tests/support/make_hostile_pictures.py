#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes corvane-fit's hostile pictures into the folder given, with the
table of what each must give: probes.tsv.

Each probe is a file that once made corvane-fit, or a decoder below it, crash,
run without end, fill the memory, leave files behind, read another file, or
say a wrong thing. The large ones cost little: sparse files (holes read as
zeros) and pictures whose data repeats, written in a second or two. A
picture here is made byte by byte, so that no encoder's limits stand in the
way (Python's standard library only), but for the one HEVC-coded tile that
the HEIF grids repeat (ImageMagick's HEIF coder).

probes.tsv has one row a probe, its fields separated by tabs:
  name       what the probe is
  input      the file in the folder, or "|COMMAND" for a shell command whose
             output corvane-fit reads from /dev/stdin
  status     corvane-fit's exit status
  stderr     the line corvane-fit prints on standard error (empty: none),
             "@in" standing for the input's name; a text ending in "..." is
             the start of it
  stdout     a line that standard output must hold, or "-"
  peak_mib   the bound of the peak memory of corvane-fit and its decoder
             together, in MiB (tools/measure-rss)

  make_hostile_pictures.py FOLDER             every probe's file, and probes.tsv
  make_hostile_pictures.py FOLDER --only N    the file of the probe in row N (from 0)
  make_hostile_pictures.py --list             the table alone, on standard output
"""
import base64
import struct
import subprocess
import sys
import tempfile
import zlib

import heif_grid

CANNOT = "corvane-fit: @in: cannot read the picture: "
TOO_LARGE = "corvane-fit: @in: the picture is too large "
OUTSIDE = CANNOT + "the SVG refers to something outside it "
SVG_NS = 'xmlns="http://www.w3.org/2000/svg"'


# --- JPEG: a flat grey picture of any size, its entropy-coded data all zero


def jpeg_segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


def flat_jpeg(path, width, height, progressive=False, subsampled=True, length=None):
    """A baseline (or progressive) JPEG of width x height in mid grey.

    Every block is coded as "DC difference 0, end of block", and the one
    Huffman table of each class holds a single code of one bit, 0: so the
    entropy-coded data is zero bytes, two bits a block, written as a hole.
    `length`: make the file that long (a sparse tail of zeros, no end marker).
    """
    sampling = 0x22 if subsampled else 0x11
    blocks_across = (width + 7) // 8
    blocks_down = (height + 7) // 8
    if subsampled:
        mcus = ((width + 15) // 16) * ((height + 15) // 16)
        blocks = mcus * 6
    else:
        blocks = blocks_across * blocks_down * 3
    head = b"\xFF\xD8"
    head += jpeg_segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
    head += jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    sof = struct.pack(">BHHB", 8, height, width, 3)
    sof += bytes([1, sampling, 0, 2, 0x11, 0, 3, 0x11, 0])
    head += jpeg_segment(0xC2 if progressive else 0xC0, sof)
    one_code = bytes([1] + [0] * 15)
    head += jpeg_segment(0xC4, b"\x00" + one_code + b"\x00")  # DC table 0: category 0
    head += jpeg_segment(0xC4, b"\x10" + one_code + b"\x00")  # AC table 0: end of block
    if progressive:
        head += jpeg_segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0]))
    else:
        head += jpeg_segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]))
    data_bytes = (2 * blocks + 7) // 8
    with open(path, "wb") as f:
        f.write(head)
        if length is not None:
            f.truncate(length)
            return
        f.truncate(len(head) + data_bytes)
        f.seek(0, 2)
        f.write(b"\xFF\xD9")


# --- PNG and BMP


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def striped_png(path, width, height, colours=((40, 40, 40), (200, 200, 200))):
    """An 8-bit RGB PNG, not interlaced, of bands of 64 rows in two colours."""
    out = [b"\x89PNG\r\n\x1a\n", png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))]
    compressor = zlib.compressobj(6)
    rows = [b"\0" + bytes(c) * width for c in colours]
    parts = []
    for y in range(height):
        parts.append(compressor.compress(rows[(y // 64) % 2]))
    parts.append(compressor.flush())
    out.append(png_chunk(b"IDAT", b"".join(parts)))
    out.append(png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(b"".join(out))


def bmp_header(width, height, bits, compression, data_size, colours):
    offset = 14 + 40 + 4 * colours
    head = struct.pack("<2sIHHI", b"BM", (offset + data_size) & 0xFFFFFFFF, 0, 0, offset)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, data_size, 2835,
                        2835, colours, 0)
    return head


def rle8_bmp(path, width, height):
    """An 8-bit run-length coded BMP (not corvane's: the other reader takes
    it) of four colours in diagonal runs, which must be decoded whole."""
    palette = b"".join(bytes(c) + b"\0" for c in ((30, 60, 200), (200, 60, 30), (40, 180, 40), (240, 240, 240)))
    palette += b"\0" * (4 * 252)
    rows = []
    for y in range(height):
        row = bytearray()
        x = 0
        colour = y % 4
        while x < width:
            n = min(255, width - x)
            row += bytes([n, colour])
            colour = (colour + 1) % 4
            x += n
        row += b"\0\0"  # end of line
        rows.append(bytes(row))
    data = b"".join(rows) + b"\0\1"  # end of bitmap
    with open(path, "wb") as f:
        f.write(bmp_header(width, height, 8, 1, len(data), 256) + palette + data)


def sparse_bmp32(path, width, height):
    """A 32-bit BMP whose pixels are a hole (transparent black)."""
    size = 4 * width * height
    with open(path, "wb") as f:
        f.write(bmp_header(width, height, 32, 0, size, 0))
        f.truncate(14 + 40 + size)


# --- SVG


def svg(body, size='width="40" height="30"', head=""):
    return f'{head}<svg {SVG_NS} xmlns:xlink="http://www.w3.org/1999/xlink" {size}>{body}</svg>\n'


def data_url(kind, data):
    return f"data:{kind};base64," + base64.b64encode(data).decode()


XPM = b'/* XPM */\nstatic char *x[] = {"2 2 1 1", "a c #ff0000", "aa", "aa"};\n'
TGA = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0]) + b"\0\0\xff" * 4


# --- GIF: one colour over any size, its LZW codes written as a decoder reads them


def lzw_bytes(codes):
    """GIF's LZW codes, (code, width in bits) pairs, packed least significant bit first."""
    out = bytearray()
    held = bits = 0
    for code, width in codes:
        held |= code << bits
        bits += width
        while bits >= 8:
            out.append(held & 0xFF)
            held >>= 8
            bits -= 8
    if bits:
        out.append(held & 0xFF)
    return bytes(out)


def gif_blocks(data):
    """Data as GIF sub-blocks of up to 255 bytes, then the empty one that ends them."""
    out = bytearray()
    for i in range(0, len(data), 255):
        out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
    return bytes(out + b"\0")


def flat_gif(path, width, height, interlaced=False):
    """A GIF of width x height in black, 2 colours (LZW codes from 3 bits).

    All indices 0: after each clear code, the index 0 and then each code the
    table is about to take (the string before it and one more 0), so that a
    code stands for ever longer runs; a clear again before the table is full.
    """
    clear, end = 4, 5
    codes = []
    left = width * height
    w = 3
    while left > 0:
        codes += [(clear, 3), (0, 3)]
        left -= 1
        w, nxt = 3, 6
        while left > 0 and nxt < 4095:
            length = nxt - clear  # the string of code nxt: that many zeros
            if length <= left:
                codes.append((nxt, w))
                left -= length
            else:  # the rest: the entry of that many zeros, or a lone 0
                codes.append((clear + left if left >= 2 else 0, w))
                left = 0
            nxt += 1
            if nxt == 1 << w and w < 12:
                w += 1
    codes.append((end, w))
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0x40 if interlaced else 0)
    with open(path, "wb") as f:
        f.write(head + frame + b"\x02" + gif_blocks(lzw_bytes(codes)) + b";")


def flat_heif_grid(path, width, height):
    """A HEIF grid of width x height pixels, as phone cameras store their
    photographs, of one 512 x 512 tile, coded once, in every place."""
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["convert", "-size", "512x512", "gradient:gray20-gray80", f"{work}/t.heic"],
                       check=True)
        tile = heif_grid.coded_tile(f"{work}/t.heic")
    columns, rows = -(-width // 512), -(-height // 512)
    with open(path, "wb") as f:
        f.write(heif_grid.grid_file([tile] * (columns * rows), columns, rows, width, height, 512, 512))


def write(folder, name, text):
    with open(f"{folder}/{name}", "w" if isinstance(text, str) else "wb") as f:
        f.write(text)


def probes():
    """The probes: (name, input, status, stderr, stdout, peak MiB, make),
    `make(folder)` writing the probe's file."""
    rows = []

    def probe(name, input_, status, stderr, make, stdout="-", peak_mib=96):
        rows.append((name, input_, str(status), stderr, stdout, str(peak_mib), make))

    def text_file(name, text):
        return lambda folder: write(folder, name, text)

    # A filter that panics inside the SVG renderer (SIGABRT, a backtrace).
    kernel = " ".join(["1"] * 900)
    probe("SVG filter that panics its renderer", "convolve.svg", 1, CANNOT + "the decoder crashed (SIGABRT)",
          text_file("convolve.svg", svg(f'<filter id="f"><feConvolveMatrix order="30" kernelMatrix="{kernel}"/>'
                                        '</filter><rect width="40" height="30" fill="red" filter="url(#f)"/>')))
    # A filter that never finishes: a billion octaves of noise.
    probe("SVG filter without end", "turbulence.svg", 1, CANNOT + "decoding took longer than 20 s",
          text_file("turbulence.svg", svg('<filter id="t"><feTurbulence baseFrequency="0.05" '
                                          'numOctaves="1000000000"/></filter>'
                                          '<rect width="40" height="30" filter="url(#t)"/>')))

    # Read whole before their size was known.
    def sparse_png(folder):
        with open(f"{folder}/sparse.png", "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.truncate(20 * 10**9)
    probe("20 GB of zeros behind a PNG signature", "sparse.png", 1, CANNOT + "...", sparse_png)
    probe("2 GiB of zeros from a pipe", "|head -c 2G /dev/zero", 1,
          CANNOT + "not a picture in a format read here (JPEG, PNG, WebP, GIF, TIFF, HEIF, SVG, BMP)",
          lambda folder: None)
    # Progressive, 200 megapixels, no subsampling: libjpeg wants 1.2 GB of
    # coefficients before the first row; the file is 8.8 GB, nearly all hole.
    probe("8.8 GB progressive JPEG of 200 megapixels", "progressive.jpg", 1,
          CANNOT + "decoding needs more than 1024 MiB",
          lambda folder: flat_jpeg(f"{folder}/progressive.jpg", 16384, 12288, progressive=True,
                                   subsampled=False, length=8_800_000_000))
    # 1.2 million elements in 33.6 MB.
    probe("SVG of 1.2 million elements", "rects.svg", 1, CANNOT + "the SVG has more than 200000 elements",
          text_file("rects.svg", svg('<rect width="1" height="1"/>' * 1_200_000)), peak_mib=160)

    # The other BMP reader: a run-length coded picture at the bound, which
    # it holds in a disk cache; a 32-bit one wider than its own policy's
    # limit.
    probe("run-length coded BMP of 10000 x 10000", "rle8.bmp", 0, "",
          lambda folder: rle8_bmp(f"{folder}/rle8.bmp", 10000, 10000),
          stdout="Input: 10000 x 10000 BMP", peak_mib=256)
    probe("32-bit BMP of 20000 x 4000", "wide32.bmp", 0, "",
          lambda folder: sparse_bmp32(f"{folder}/wide32.bmp", 20000, 4000),
          stdout="Input: 20000 x 4000 BMP", peak_mib=512)

    # References out of an SVG, however they are written.
    outside = [
        ("character reference in url()", "charref-url.svg",
         svg('<rect width="40" height="30" fill="u&#114;l(http://example.org/p.svg#p)"/>'),
         "(http://example.org/p.svg#p)"),
        ("character reference in @import", "charref-import.svg",
         svg('<style>@imp&#111;rt "http://example.org/s.css";</style><rect width="40" height="30"/>'),
         '(@import "http://example.org/s.css")'),
        ("CSS escape in url()", "escape-url.svg",
         svg('<rect width="40" height="30" style="fill: u\\72l(http://example.org/p.svg#p)"/>'),
         "(http://example.org/p.svg#p)"),
        ("UTF-7 href", "utf7.svg",
         svg('<image width="40" height="30" h+AHI-ef="file:///etc/passwd"/>',
             head='<?xml version="1.0" encoding="UTF-7"?>\n'),
         "(file:///etc/passwd)"),
        ("file reference inside a nested SVG", "nested-svg.svg",
         svg('<image width="40" height="30" href="%s"/>' % data_url(
             "image/svg+xml", svg('<image width="40" height="30" href="file:///etc/passwd"/>').encode())),
         "(file:///etc/passwd)"),
        ("nested XPM picture", "nested-xpm.svg",
         svg('<image width="40" height="30" xlink:href="%s"/>' % data_url("image/x-xpixmap", XPM)),
         "(%s)" % data_url("image/x-xpixmap", XPM)[:60]),
        ("nested TGA picture", "nested-tga.svg",
         svg('<image width="40" height="30" href="%s"/>' % data_url("image/x-tga", TGA)),
         "(%s)" % data_url("image/x-tga", TGA)[:60]),
    ]
    for name, file, text, what in outside:
        probe("SVG: " + name, file, 1, OUTSIDE + what, text_file(file, text))
    # What is never loaded is no reason to refuse.
    probe("SVG with a link", "link.svg", 0, "",
          text_file("link.svg", svg('<a href="https://example.org/"><rect width="40" height="30" fill="#00f"/></a>')),
          stdout="Input: 40 x 30 SVG")
    probe("SVG with url() in its text", "text-url.svg", 0, "",
          text_file("text-url.svg", svg('<rect width="40" height="30" fill="#fff"/><text y="20">url(x.png)</text>')),
          stdout="Input: 40 x 30 SVG")

    # Sizes beyond the bounds, or no number at all, in the file's own words.
    sizes = [
        ("a billion pixels wide", 'width="1000000000" height="1"', "(1000000000 x 1)"),
        ("1e30 wide", 'width="1e30" height="30"', "(1e30 x 30)"),
        ("a huge viewBox alone", 'viewBox="0 0 1e9 1e9"', "(1e9 x 1e9)"),
        ("70000 x 10", 'width="70000" height="10"', "(70000 x 10)"),
    ]
    for i, (name, size, what) in enumerate(sizes):
        probe("SVG " + name, f"size-{i}.svg", 1, TOO_LARGE + what,
              text_file(f"size-{i}.svg", svg('<rect width="40" height="30"/>', size=size)))

    # What phone cameras write: 108 and 200 megapixels; a 96-megapixel PNG.
    probe("JPEG of 12000 x 9000", "camera-108.jpg", 0, "",
          lambda folder: flat_jpeg(f"{folder}/camera-108.jpg", 12000, 9000),
          stdout="Input: 12000 x 9000 JPEG", peak_mib=200)
    probe("JPEG of 16384 x 12288", "camera-200.jpg", 0, "",
          lambda folder: flat_jpeg(f"{folder}/camera-200.jpg", 16384, 12288),
          stdout="Input: 16384 x 12288 JPEG", peak_mib=200)
    # A GIF's loader once kept a whole frame (48 megapixels: 239 MiB), and
    # one of 200 was refused; the reader now streams its rows.
    for kind, interlaced in (("", False), ("interlaced ", True)):
        name = f"gif-200{'-interlaced' if interlaced else ''}.gif"
        probe(f"{kind}GIF of 16384 x 12288", name, 0, "",
              lambda folder, name=name, interlaced=interlaced: flat_gif(
                  f"{folder}/{name}", 16384, 12288, interlaced),
              stdout="Input: 16384 x 12288 GIF", peak_mib=200)
    probe("PNG of 12000 x 8000", "camera-96.png", 0, "",
          lambda folder: striped_png(f"{folder}/camera-96.png", 12000, 8000),
          stdout="Input: 12000 x 8000 PNG", peak_mib=200)
    # A HEIF grid was decoded whole: 454 MiB for 48 megapixels. Its tiles
    # are now decoded a row at a time.
    for width, height in ((8064, 6048), (16384, 12288)):
        name = f"grid-{width}.heic"
        probe(f"HEIF grid of {width} x {height}", name, 0, "",
              lambda folder, name=name, width=width, height=height: flat_heif_grid(
                  f"{folder}/{name}", width, height),
              stdout=f"Input: {width} x {height} HEIF", peak_mib=200)

    # A flat grey that the device shows as (198, 199, 198): the SSIM of two
    # flat pictures is that of their means alone, 0.99997, never above 1
    # (it once came out as 1.0002).
    probe("flat PNG", "flat.png", 0, "",
          lambda folder: striped_png(f"{folder}/flat.png", 64, 48, colours=((200, 200, 200),) * 2),
          stdout="SSIM: 1.0000")
    return rows


def main(args):
    rows = probes()
    if args[:1] == ["--list"]:
        chosen, folder = [], None
    elif len(args) == 3 and args[1] == "--only":
        folder, chosen = args[0], [rows[int(args[2])]]
    elif len(args) == 1:
        folder, chosen = args[0], rows
    else:
        sys.exit(__doc__)
    for row in chosen:
        row[-1](folder)
    table = "".join("\t".join(row[:-1]) + "\n" for row in rows)
    assert all(len(line.split("\t")) == 6 for line in table.splitlines())
    if folder is None:
        sys.stdout.write(table)
    else:
        with open(f"{folder}/probes.tsv", "w") as f:
            f.write(table)


if __name__ == "__main__":
    main(sys.argv[1:])
