#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the small test pictures of corvane-fit into the folder given.

Every picture shows the same 40 x 30 pattern upright: the left half red with
a green block over its top third, the right half blue. Its lack of symmetry
shows a mirror, a flip or a turn.
"""
import subprocess
import sys

from PIL import Image, ImageCms

import heif_grid

W, H = 40, 30
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)


def pattern(mode="RGB"):
    im = Image.new(mode, (W, H))
    for y in range(H):
        for x in range(W):
            c = (GREEN if y < 10 else RED) if x < W // 2 else BLUE
            im.putpixel((x, y), c if mode == "RGB" else c + (255,))
    return im


def main(folder):
    up = pattern()
    up.save(f"{folder}/pattern.png")
    # Stored turned a quarter anticlockwise; EXIF orientation 6 says to turn
    # it a quarter clockwise to show it.
    exif = Image.Exif()
    exif[0x0112] = 6
    up.transpose(Image.Transpose.ROTATE_90).save(f"{folder}/pattern-o6.jpg", quality=95,
                                                 exif=exif.tobytes())
    # The same with full-resolution chroma (4:4:4): decoders whose chroma
    # upsampling differs (wine's and libjpeg-turbo's) then give the same
    # pixels, so that what remains to compare is what the readers do.
    up.transpose(Image.Transpose.ROTATE_90).save(f"{folder}/pattern-o6-444.jpg", quality=95,
                                                 exif=exif.tobytes(), subsampling=0)
    up.save(f"{folder}/pattern.webp", lossless=True)
    # A second frame and a second page, all black: only the first is shown.
    black = Image.new("RGB", (W, H))
    up.save(f"{folder}/pattern.gif", save_all=True, append_images=[black], duration=100)
    # A photograph's worth of detail in 256 colours, as a GIF interlaced and
    # not (Pillow's own LZW coder) and as a PNG of the same pixels.
    detail = Image.new("RGB", (300, 201))
    detail.putdata([((x * 5 + y) % 256, (y * 3 + x * y // 7) % 256, (x ^ y) % 256)
                    for y in range(201) for x in range(300)])
    detail = detail.quantize(colors=256)
    detail.save(f"{folder}/detail.gif")
    detail.save(f"{folder}/detail-plain.gif", interlace=False)
    detail.convert("RGB").save(f"{folder}/detail.png")
    up.save(f"{folder}/pattern.tif", save_all=True, append_images=[black])
    # HEIF (lossy), through ImageMagick's libheif coder.
    subprocess.run(["convert", f"{folder}/pattern.png", "-quality", "90", f"{folder}/pattern.heic"],
                   check=True)
    # A HEIF of one coded picture (libheif makes a picture whose sides are
    # no multiple of 64, such as pattern.heic, a grid of one tile).
    up.resize((64, 64)).save(f"{folder}/pattern-64.png")
    subprocess.run(["convert", f"{folder}/pattern-64.png", f"{folder}/single.heic"], check=True)
    # HEIF as phone cameras store it: a grid of tiles coded one by one, the
    # last column and row reaching past the picture; turned, mirrored, with
    # BT.709 colours (the others' are BT.601).
    tiles, width, height, columns, rows = heif_grid.coded_tiles(f"{folder}/detail.png", 64)
    for name, turns in (("grid", {}), ("grid-r1", {"irot": 1}), ("grid-r3m0", {"irot": 3, "imir": 0}),
                        ("grid-m1", {"imir": 1}), ("grid-709", {"nclx": 1})):
        with open(f"{folder}/{name}.heic", "wb") as f:
            f.write(heif_grid.grid_file(tiles, columns, rows, width, height, 64, 64, **turns))
    # AVIF stores a picture beyond AV1's 35 megapixels as a grid alike.
    tiles, width, height, columns, rows = heif_grid.coded_tiles(f"{folder}/detail.png", 64, kind="avif")
    with open(f"{folder}/grid.avif", "wb") as f:
        f.write(heif_grid.grid_file(tiles, columns, rows, width, height, 64, 64, irot=1))
    # ImageMagick's default BMP: a 124-byte (v5) header.
    subprocess.run(["convert", f"{folder}/pattern.png", f"BMP:{folder}/pattern-v5.bmp"], check=True)
    # 32 bits with alpha: the right half transparent.
    rgba = pattern("RGBA")
    for y in range(H):
        for x in range(W // 2, W):
            rgba.putpixel((x, y), (0, 0, 255, 0))
    rgba.save(f"{folder}/transparent.png")
    rgba.save(f"{folder}/transparent-32.bmp")
    with open(f"{folder}/pattern.svg", "w") as f:
        f.write('<?xml version="1.0"?>\n'
                f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}">'
                f'<rect width="{W // 2}" height="{H}" fill="#f00"/>'
                f'<rect width="{W // 2}" height="10" fill="#0f0"/>'
                f'<rect x="{W // 2}" width="{W // 2}" height="{H}" fill="#00f"/></svg>\n')
    # A flat colour in Adobe RGB (1998), with that profile embedded, and its
    # sRGB values as littleCMS (through Pillow) converts them.
    a98 = "/usr/share/color/icc/ghostscript/a98.icc"  # Debian: libgs-common
    adobe = Image.new("RGB", (W, H), (200, 100, 50))
    with open(a98, "rb") as f:
        adobe.save(f"{folder}/adobe-rgb.png", icc_profile=f.read())
    srgb = ImageCms.profileToProfile(adobe, ImageCms.getOpenProfile(a98), ImageCms.createProfile("sRGB"))
    with open(f"{folder}/adobe-rgb.expected", "w") as f:
        f.write("%d %d %d\n" % srgb.getpixel((0, 0)))
    # Large JPEGs, for decoding shrunk.
    Image.new("RGB", (3200, 2400), (255, 128, 0)).save(f"{folder}/big.jpg")
    Image.new("RGB", (3200, 1200), (255, 128, 0)).save(f"{folder}/wide.jpg")
    up.resize((3200, 2400), Image.Resampling.NEAREST).save(f"{folder}/pattern-large.jpg", quality=95)
    # A GIF whose only frame, red, covers a part of its screen: 20 x 10 at
    # (10, 5) on 40 x 30.
    Image.new("RGB", (20, 10), RED).save(f"{folder}/part.gif")
    with open(f"{folder}/part.gif", "r+b") as f:
        gif = bytearray(f.read())
        gif[6:10] = bytes([40, 0, 30, 0])
        at = 13 + (3 << ((gif[10] & 7) + 1) if gif[10] & 0x80 else 0)  # after the colour table
        while gif[at] == 0x21:  # an extension: its label, then sub-blocks up to an empty one
            at += 2
            while gif[at] != 0:
                at += 1 + gif[at]
            at += 1
        assert gif[at] == 0x2C  # the image descriptor: left, top
        gif[at + 1:at + 5] = bytes([10, 0, 5, 0])
        f.seek(0)
        f.write(gif)
    # The same with a doctype declaring entities, as some editors write it.
    with open(f"{folder}/pattern-entities.svg", "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
                '"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [\n'
                '  <!ENTITY red "#f00">\n  <!ENTITY ns "http://www.w3.org/2000/svg">\n]>\n'
                f'<svg xmlns="&ns;" width="{W}" height="{H}">'
                f'<rect width="{W // 2}" height="{H}" fill="&red;"/>'
                f'<rect width="{W // 2}" height="10" fill="#0f0"/>'
                f'<rect x="{W // 2}" width="{W // 2}" height="{H}" fill="#00f"/></svg>\n')
    # An SVG that draws another file: it must not be read.
    with open(f"{folder}/outside.svg", "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" '
                'xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="30">'
                '<image width="40" height="30" xlink:href="pattern.png"/></svg>\n')


if __name__ == "__main__":
    main(sys.argv[1])
