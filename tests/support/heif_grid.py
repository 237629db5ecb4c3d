#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes a HEIF picture stored as a grid of tiles, as phone cameras store
their photographs: each tile coded on its own (by ImageMagick's HEIF coder, HEVC or AV1),
the tiles put together by a grid item that is the primary image.

    heif_grid.py SOURCE OUT [--tile N] [--irot A] [--imir AXIS] [--nclx M]
                           [--icc FILE]

SOURCE is any picture ImageMagick reads. The grid's output size is the
source's; the tiles cover it, the last column and row reaching past it.
--irot turns the picture A quarter turns anticlockwise when shown, --imir
mirrors it (AXIS 1: left and right change places, 0: top and bottom, as
libheif reads it), --nclx gives the grid a colour description
with matrix coefficients M, --icc an ICC profile.
"""
import argparse
import os
import struct
import subprocess
import tempfile


def box(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full_box(kind, version, flags, body):
    return box(kind, struct.pack(">I", version << 24 | flags) + body)


def children(data, start, end):
    """(kind, start of body, end) of each box in data[start:end]."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind, at + header, at + size
        at += size


def find(data, start, end, kind):
    for k, body, stop in children(data, start, end):
        if k == kind:
            return body, stop
    raise ValueError(f"no {kind!r} box")


def coded_tile(path):
    """The hvcC property (the whole box) and the coded data of the primary
    image of a single-image HEIF file."""
    data = open(path, "rb").read()
    meta, meta_end = find(data, 0, len(data), b"meta")
    meta += 4
    pitm, _ = find(data, meta, meta_end, b"pitm")
    primary = struct.unpack(">H", data[pitm + 4:pitm + 6])[0]
    iloc, _ = find(data, meta, meta_end, b"iloc")
    version = data[iloc]
    sizes = data[iloc + 4] << 8 | data[iloc + 5]
    offset_size, length_size, base_size = sizes >> 12, sizes >> 8 & 15, sizes >> 4 & 15
    index_size = sizes & 15 if version >= 1 else 0
    at = iloc + 6
    count = struct.unpack(">H", data[at:at + 2])[0]
    at += 2

    def number(n):
        nonlocal at
        value = int.from_bytes(data[at:at + n], "big")
        at += n
        return value

    coded = None
    for _ in range(count):
        item = number(2)
        if version >= 1:
            number(2)  # construction method: ImageMagick writes 0
        number(2)
        base = number(base_size)
        extents = number(2)
        parts = []
        for _ in range(extents):
            number(index_size)
            offset = number(offset_size)
            length = number(length_size)
            parts.append(data[base + offset:base + offset + length])
        if item == primary:
            coded = b"".join(parts)
    iprp, iprp_end = find(data, meta, meta_end, b"iprp")
    ipco, ipco_end = find(data, iprp, iprp_end, b"ipco")
    for kind, body, stop in children(data, ipco, ipco_end):
        if kind in (b"hvcC", b"av1C"):
            return data[body - 8:stop], coded
    raise ValueError("no hvcC or av1C")


def grid_file(tiles, columns, rows, width, height, tile_width, tile_height, irot=None, imir=None,
              nclx=None, icc=None):
    """The bytes of a grid HEIF. tiles: (hvcC or av1C box, coded data), row
    by row; AVIF when they are AV1."""
    av1 = tiles[0][0][4:8] == b"av1C"
    item_type = b"av01" if av1 else b"hvc1"
    configs = []
    for config, _ in tiles:
        if config not in configs:
            configs.append(config)
    # Properties, numbered from 1.
    properties = [full_box(b"ispe", 0, 0, struct.pack(">II", width, height)),
                  full_box(b"ispe", 0, 0, struct.pack(">II", tile_width, tile_height))]
    properties += configs
    grid_props = [(1, False)]
    if nclx is not None:
        properties.append(box(b"colr", b"nclx" + struct.pack(">HHHB", 1, 13, nclx, 0x80)))
        grid_props.append((len(properties), False))
    if icc is not None:
        properties.append(box(b"colr", b"prof" + icc))
        grid_props.append((len(properties), False))
    if irot is not None:
        properties.append(box(b"irot", bytes([irot & 3])))
        grid_props.append((len(properties), True))
    if imir is not None:
        properties.append(box(b"imir", bytes([imir & 1])))
        grid_props.append((len(properties), True))
    large = len(properties) > 127

    def association(item, props):
        body = struct.pack(">HB", item, len(props))
        for index, essential in props:
            if large:
                body += struct.pack(">H", index | (0x8000 if essential else 0))
            else:
                body += bytes([index | (0x80 if essential else 0)])
        return body

    ids = list(range(2, 2 + len(tiles)))
    associations = [association(1, grid_props)]
    for item, (config, _) in zip(ids, tiles):
        associations.append(association(item, [(3 + configs.index(config), True), (2, False)]))
    ipma = full_box(b"ipma", 0, 1 if large else 0,
                    struct.pack(">I", len(associations)) + b"".join(associations))
    iprp = box(b"iprp", box(b"ipco", b"".join(properties)) + ipma)
    big = width > 65535 or height > 65535
    descriptor = bytes([0, 1 if big else 0, rows - 1, columns - 1]) + (
        struct.pack(">II" if big else ">HH", width, height))
    infe = [full_box(b"infe", 2, 0, struct.pack(">HH4s", 1, 0, b"grid") + b"\0")]
    infe += [full_box(b"infe", 2, 1, struct.pack(">HH4s", item, 0, item_type) + b"\0") for item in ids]
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(infe)) + b"".join(infe))
    iref = full_box(b"iref", 0, 0, box(b"dimg", struct.pack(">HH", 1, len(ids)) +
                                      b"".join(struct.pack(">H", i) for i in ids)))
    ftyp = box(b"ftyp", b"avif" + bytes(4) + b"mif1avif" if av1 else b"heic" + bytes(4) + b"mif1heic")

    def meta(data_start):
        entries = [struct.pack(">HHHHII", 1, 1, 0, 1, 0, len(descriptor))]
        at = data_start
        for item, (_, coded) in zip(ids, tiles):
            entries.append(struct.pack(">HHHHII", item, 0, 0, 1, at, len(coded)))
            at += len(coded)
        iloc = full_box(b"iloc", 1, 0, bytes([0x44, 0x00]) + struct.pack(">H", len(entries)) +
                        b"".join(entries))
        hdlr = full_box(b"hdlr", 0, 0, bytes(4) + b"pict" + bytes(12) + b"\0")
        pitm = full_box(b"pitm", 0, 0, struct.pack(">H", 1))
        return full_box(b"meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp +
                        box(b"idat", descriptor))

    start = len(ftyp) + len(meta(0)) + 8
    mdat = b"".join(coded for _, coded in tiles)
    return ftyp + meta(start) + box(b"mdat", mdat)


def coded_tiles(source, n, quality=80, kind="heic"):
    """The tiles of n x n pixels that cover the picture in the file source,
    each coded on its own, row by row; and the picture's size and the
    number of columns and rows."""
    size = subprocess.run(["identify", "-format", "%w %h", source + "[0]"], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    columns, rows = -(-width // n), -(-height // n)
    tiles = []
    with tempfile.TemporaryDirectory() as work:
        # Cut from the picture extended to whole tiles.
        subprocess.run(["convert", source + "[0]", "-background", "gray", "-extent",
                        f"{columns * n}x{rows * n}", "-crop", f"{n}x{n}", "+repage",
                        f"{work}/t%04d.png"], check=True)
        for i in range(columns * rows):
            subprocess.run(["convert", f"{work}/t{i:04d}.png", "-quality", str(quality),
                            f"{work}/t{i:04d}.{kind}"], check=True)
            tiles.append(coded_tile(f"{work}/t{i:04d}.{kind}"))
            os.remove(f"{work}/t{i:04d}.png")
    return tiles, width, height, columns, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--tile", type=int, default=512)
    parser.add_argument("--irot", type=int)
    parser.add_argument("--imir", type=int)
    parser.add_argument("--nclx", type=int)
    parser.add_argument("--icc")
    parser.add_argument("--quality", type=int, default=80)
    a = parser.parse_args()
    tiles, width, height, columns, rows = coded_tiles(a.source, a.tile, a.quality)
    icc = open(a.icc, "rb").read() if a.icc else None
    with open(a.out, "wb") as f:
        f.write(grid_file(tiles, columns, rows, width, height, a.tile, a.tile, a.irot, a.imir,
                          a.nclx, icc))


if __name__ == "__main__":
    main()
