#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes the example files in examples/: a picture and a stand-in template.

logo.bmp        800 x 600, 24 bits, flat shapes (no antialiasing, so it
                codes well within the 64 KiB startup-image limit), and no
                symmetry, so a swapped channel or a flipped row shows.
x1oemconfig.he_ a stand-in with the layout of an OEM configuration file:
                two head records, an old startup image as data records from
                address 0, the record that ends the image (:02000002F60006),
                further records, and the end-of-file record. It is NOT device
                firmware; it only lets the tool be tried.

Uses the standard library only. Run: python3 tools/make_examples.py [folder]
"""
import os
import struct
import sys

W, H = 800, 600


def logo_pixel(x, y):
    """Blue, green, red of the pixel at column x, row y (row 0 at the top)."""
    if 40 <= y < 110 and 60 <= x < 740:                      # white bar
        return (0xF0, 0xF0, 0xF0)
    if (x - 250) ** 2 + (y - 330) ** 2 < 140 ** 2:           # yellow disc
        return (0x20, 0xD0, 0xF8)
    if 450 <= x < 720 and 200 <= y < 330:                    # red block
        return (0x30, 0x20, 0xE0)
    if 470 <= x < 700 and 380 <= y < 560 and (x - 470) < (560 - y) * 230 // 180:
        return (0x40, 0xC0, 0x30)                            # green wedge
    return (0x60, 0x28, 0x10)                                # dark blue ground


def write_bmp(path):
    rows = []
    for y in range(H - 1, -1, -1):                           # bottom row first
        rows.append(b"".join(bytes(logo_pixel(x, y)) for x in range(W)))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


def record(address, rtype, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + data
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)


def old_image_words():
    """A startup image of horizontal bands: every row four runs."""
    words = [W, H, 0x0110, 0, 0, 0x1A00, 0, 0x00E0, 0, 0, 0, 0, 0x0100]
    bands = [0x001F, 0x07E0, 0xF800, 0xFFE0, 0x0000, 0xFFFF]
    for y in range(H):
        colour = bands[y * len(bands) // H]
        for count in (204, 204, 204, 188):
            words += [(count << 8) | 0xCD, colour]
    return words


def write_template(path):
    lines = [record(0, 0x04, b"\x00\x00"), record(0, 0x02, b"\xE0\x00")]
    data = b"".join(struct.pack("<H", w) for w in old_image_words())
    for a in range(0, len(data), 16):
        lines.append(record(a, 0x00, data[a:a + 16]))
    lines.append(record(0, 0x02, b"\xF6\x00"))               # :02000002F60006
    for i in range(160):                                     # stand-in settings
        chunk = bytes(((i * 16 + j) * 37 + 11) & 0xFF for j in range(16))
        lines.append(record(i * 16, 0x00, chunk))
    lines.append(":00000001FF")
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    os.makedirs(folder, exist_ok=True)
    write_bmp(os.path.join(folder, "logo.bmp"))
    write_template(os.path.join(folder, "x1oemconfig.he_"))


if __name__ == "__main__":
    main()
