# SPDX-License-Identifier: MIT
"""Makes the picture benchmark's inputs: each picture scaled to cover
800 x 600 (Lanczos), cut to 800 x 600 about its centre, saved as a 24-bit BMP.

Usage: cover_fit.py <out-folder> <name=path>...
"""
import sys

from PIL import Image

WIDTH, HEIGHT = 800, 600


def cover_fit(path):
    image = Image.open(path)
    image.load()
    if image.mode in ("RGBA", "LA", "P"):
        image = image.convert("RGBA")
        ground = Image.new("RGBA", image.size, (0, 0, 0, 255))
        image = Image.alpha_composite(ground, image)
    image = image.convert("RGB")
    scale = max(WIDTH / image.width, HEIGHT / image.height)
    size = (max(WIDTH, round(image.width * scale)), max(HEIGHT, round(image.height * scale)))
    image = image.resize(size, Image.LANCZOS)
    left, top = (size[0] - WIDTH) // 2, (size[1] - HEIGHT) // 2
    return image.crop((left, top, left + WIDTH, top + HEIGHT))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    for item in argv[2:]:
        name, path = item.split("=", 1)
        cover_fit(path).save(f"{folder}/{name}.bmp", "BMP")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
