# SPDX-License-Identifier: MIT
"""The picture sets of corvane-fit's benchmarks, frozen by name.

  tuned    the 15 pictures the coder's tuning was chosen on, and three hard
           cases: a soft gradient (softwaves), noise, and an SVG glow
           (moonlight's wallpaper)
  held     other pictures of the same Debian packages, never tuned on: the
           speed work's quality bounds are checked on them as on the tuned set

Each picture is made an 800 x 600 24-bit BMP: scaled to cover the screen
(Lanczos) and cut about its centre (cover_fit.py). SVGs are first drawn by
libvips (vips thumbnail, librsvg) at 1600 pixels wide, on black; the noise pictures are made here from a
fixed linear congruential generator, so they are the same on every machine.
The sha256 of each BMP goes into the record beside its figures, so that a
changed package shows instead of passing as a change of the coder.
"""
import hashlib
import os
import subprocess

import cover_fit

GNOME = "/usr/share/backgrounds/gnome"
DESKTOP = "/usr/share/desktop-base"
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"


def _grub(theme):
    return f"{DESKTOP}/{theme}-theme/grub/grub-16x9.png"


def _wallpaper(theme):
    return f"{DESKTOP}/{theme}-theme/wallpaper/contents/images/1920x1080.svg"


# (name, source): a file, or "noise:KIND:SEED".
TUNED = [(n, f"{GNOME}/{n}.webp") for n in
         ("adwaita-d", "grid-d", "licorice-d", "pixels-d", "symbolic-d", "truchet-d", "vnc-d",
          "wood-d")] + [
    ("emerald", _grub("emerald")),
    ("lines", _grub("lines")),
    ("moonlight", _grub("moonlight")),
    ("futureprototype", _grub("futureprototype")),
    ("motorcycle", f"{SKIMAGE}/motorcycle_left.png"),
    ("hubble", f"{SKIMAGE}/hubble_deep_field.jpg"),
    ("ihc", f"{SKIMAGE}/ihc.png"),
    # The hard cases: the price search's most passes.
    ("softwaves", _wallpaper("softwaves")),
    ("noise", "noise:colour:25"),
    ("moonlight-svg", f"{DESKTOP}/moonlight-theme/wallpaper/contents/images/1920x1080.svg"),
]

HELD = [(n, f"{GNOME}/{n}.webp") for n in
        ("adwaita-l", "grid-l", "licorice-l", "pixels-l", "truchet-l", "wood-l")] + [
    ("dune-d", f"{GNOME}/dune-d.svg"),
    ("blobs-d", f"{GNOME}/blobs-d.svg"),
    ("homeworld", _grub("homeworld")),
    ("joy", _grub("joy")),
    ("spacefun", _grub("spacefun")),
    ("emerald-svg", _wallpaper("emerald")),
    ("astronaut", f"{SKIMAGE}/astronaut.png"),
    ("chelsea", f"{SKIMAGE}/chelsea.png"),
    ("coffee", f"{SKIMAGE}/coffee.png"),
    ("rocket", f"{SKIMAGE}/rocket.jpg"),
    ("grey-noise", "noise:grey:23"),
]

SETS = {"tuned": TUNED, "held": HELD}


def _noise(kind, seed):
    from PIL import Image
    width, height = cover_fit.WIDTH, cover_fit.HEIGHT
    state = seed
    data = bytearray(3 * width * height)
    for i in range(width * height):
        values = []
        for _ in range(1 if kind == "grey" else 3):
            state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            values.append(state >> 56)
        if kind == "grey":
            # Soft noise about a mid grey: a gradient with grain, as in a photograph's sky.
            v = max(0, min(255, 96 + (i // width) // 8 + (values[0] - 128) // 4))
            values = [v, v, v]
        data[3 * i:3 * i + 3] = bytes(values)
    return Image.frombytes("RGB", (width, height), bytes(data))


def make_bmp(source, path, work):
    """Writes the 800 x 600 BMP of `source` to `path`; returns its sha256."""
    if source.startswith("noise:"):
        _, kind, seed = source.split(":")
        image = _noise(kind, int(seed))
    else:
        if source.endswith(".svg"):
            drawn = os.path.join(work, "drawn.png")
            subprocess.run(["vips", "thumbnail", source, drawn, "1600"], check=True,
                           capture_output=True)
            source = drawn
        image = cover_fit.cover_fit(source)
    image.save(path, "BMP")
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_set(names, work):
    """[(set, name, bmp path, sha256)] for the given (set, name, source) list."""
    made = []
    for set_name, name, source in names:
        path = os.path.join(work, f"{set_name}-{name}.bmp")
        made.append((set_name, name, path, make_bmp(source, path, work)))
    return made


def all_pictures(smoke=()):
    """(set, name, source) of every picture, or of the named ones alone."""
    chosen = []
    for set_name, pictures in SETS.items():
        for name, source in pictures:
            if not smoke or name in smoke:
                chosen.append((set_name, name, source))
    return chosen
