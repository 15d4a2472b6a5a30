#!/usr/bin/env python3
"""The quality of pictures brought to 255 colours of 6-bit levels, side by side.

Each colour photograph of scikit-image's data folder goes through every way in to a VORK file
here, and the file is read back with `vork export` (its palette widened as (v << 2) | (v >> 4))
and measured against the photograph: PSNR over red, green and blue, and SSIM on luma (11x11
Gaussian window, deviation 1.5). The ways in:

  ImageMagick      convert photo -colors 255 -type palette p.pcx, then munk c
  ImageMagick +d   the same with +dither
  pngquant         pngquant 255 --nofs, its PNG as an 8-bit PCX (netpbm), then munk c
  pngquant post.   pngquant 255 --nofs --posterize 2 --speed 1, the same way
  ours             vork import when the build has it, else bench/colour_png quantise as an
                   8-bit PCX, then munk c

It prints a Markdown table, per photo and the mean, and the seconds each way took per photo,
then the time QuantisePicture alone takes on each photo, and the goal: ours at or above the
best anchor in PSNR and in SSIM on every photo (the best anchor in SSIM is the best of them all
on that photo), with its mean lead in PSNR.
Run it from a build with the benchmarks (cmake -DMUNK_BENCHMARKS=ON), which has munk, vork and
bench/colour_png:

  bench/import_quality.py [--build DIR] [--photos DIR] [--set SET] [--keep DIR] [--json FILE]

--set picks the photographs: skimage (the default), other (13 photographs that the colours
were never tuned on: the nature backgrounds of Debian's mate-backgrounds and the portrait in
python-matplotlib-data's sample data, at sizes from 512x600 to 2560x1920) or all. --json
writes every figure unrounded.

It needs Debian's python3-skimage (for its photographs), pngquant, imagemagick and netpbm, and
for the other set mate-backgrounds and python-matplotlib-data.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PHOTO_FOLDER = "/usr/lib/python3/dist-packages/skimage/data"
# The colour photographs of the folder; the rest are grey, drawn or made up.
PHOTOS = [
    "astronaut.png",
    "chelsea.png",
    "coffee.png",
    "hubble_deep_field.jpg",
    "ihc.png",
    "motorcycle_left.png",
    "motorcycle_right.png",
    "retina.jpg",
    "rocket.jpg",
]
NATURE_FOLDER = "/usr/share/backgrounds/mate/nature"
OTHER_PHOTOS = [os.path.join(NATURE_FOLDER, name) for name in [
    "Aqua.jpg", "Blinds.jpg", "Dune.jpg", "FreshFlower.jpg", "Garden.jpg", "GreenMeadow.jpg",
    "LadyBird.jpg", "RainDrops.jpg", "Storm.jpg", "TwoWings.jpg", "Wood.jpg",
    "YellowFlower.jpg"]] + ["/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"]
OTHER_PACKAGES = {NATURE_FOLDER: "mate-backgrounds",
                  "/usr/share/matplotlib/mpl-data": "python-matplotlib-data"}
TOOLS = {"convert": "imagemagick", "pngquant": "pngquant", "pngtopnm": "netpbm",
         "ppmtopcx": "netpbm"}


def run(command, **options):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   **options)


def png_to_pcx(png, pcx):
    with open(pcx, "wb") as out:
        pnm = subprocess.run(["pngtopnm", png], check=True, stdout=subprocess.PIPE).stdout
        subprocess.run(["ppmtopcx", "-8bit"], input=pnm, check=True, stdout=out,
                       stderr=subprocess.DEVNULL)


class Ways:
    def __init__(self, build):
        self.munk = os.path.join(build, "munk")
        self.vork = os.path.join(build, "vork")
        self.colour_png = os.path.join(build, "bench", "colour_png")
        help_text = subprocess.run([self.vork, "--help"], capture_output=True, text=True).stdout
        self.has_import = "import" in help_text

    def through_munk(self, pcx, vrk):
        run([self.munk, "c", pcx, vrk])

    def imagemagick(self, source, work, dither):
        pcx = os.path.join(work, "p.pcx")
        run(["convert", source] + ([] if dither else ["+dither"]) +
            ["-colors", "255", "-type", "palette", pcx])
        self.through_munk(pcx, os.path.join(work, "p.vrk"))

    def pngquant(self, source, work, posterise):
        png = os.path.join(work, "q.png")
        extra = ["--posterize", "2", "--speed", "1"] if posterise else []
        run(["pngquant", "255", "--nofs"] + extra + ["--force", "-o", png, source])
        pcx = os.path.join(work, "q.pcx")
        png_to_pcx(png, pcx)
        self.through_munk(pcx, os.path.join(work, "p.vrk"))

    def ours(self, source, work):
        vrk = os.path.join(work, "p.vrk")
        if self.has_import:
            run([self.vork, "import", "-o", vrk, source])
            return
        png = os.path.join(work, "o.png")
        run([self.colour_png, "quantise", source, png], stderr=subprocess.DEVNULL)
        pcx = os.path.join(work, "o.pcx")
        png_to_pcx(png, pcx)
        self.through_munk(pcx, vrk)

    def quantise_seconds(self, source, work):
        """The seconds QuantisePicture alone takes, as bench/colour_png reports them."""
        out = subprocess.run([self.colour_png, "quantise", source, os.path.join(work, "t.png")],
                             check=True, capture_output=True, text=True).stderr
        return float(out.split()[0])

    def measure(self, source, work):
        shown = os.path.join(work, "shown.png")
        run([self.vork, "export", os.path.join(work, "p.vrk"), shown])
        out = subprocess.run([self.colour_png, "measure", source, shown], check=True,
                             capture_output=True, text=True).stdout.split()
        return float(out[0]), float(out[1])


COLUMNS = [
    ("ImageMagick", lambda ways, s, w: ways.imagemagick(s, w, True)),
    ("ImageMagick +dither", lambda ways, s, w: ways.imagemagick(s, w, False)),
    ("pngquant --nofs", lambda ways, s, w: ways.pngquant(s, w, False)),
    ("pngquant --nofs --posterize 2 --speed 1", lambda ways, s, w: ways.pngquant(s, w, True)),
    ("ours", lambda ways, s, w: ways.ours(s, w)),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"))
    parser.add_argument("--photos", default=PHOTO_FOLDER)
    parser.add_argument("--set", choices=["skimage", "other", "all"], default="skimage")
    parser.add_argument("--keep", help="a folder to keep each way's VORK files in")
    parser.add_argument("--json", help="a file to write every figure to, unrounded")
    arguments = parser.parse_args()

    photos = []
    if arguments.set != "other":
        photos += [os.path.join(arguments.photos, photo) for photo in PHOTOS]
    if arguments.set != "skimage":
        photos += OTHER_PHOTOS
    missing = sorted({package for tool, package in TOOLS.items() if not shutil.which(tool)})
    if arguments.set != "other" and not os.path.isdir(arguments.photos):
        missing.append("python3-skimage")
    if arguments.set != "skimage":
        missing += sorted({package for folder, package in OTHER_PACKAGES.items()
                           if not os.path.isdir(folder)})
    if missing:
        sys.exit("import_quality.py needs: apt-get install " + " ".join(missing))
    ways = Ways(arguments.build)
    for program in (ways.munk, ways.vork, ways.colour_png):
        if not os.access(program, os.X_OK):
            sys.exit(f"import_quality.py: no {program}: build with -DMUNK_BENCHMARKS=ON")

    rows = []
    raw = {}
    quantising = []
    seconds = [0.0] * len(COLUMNS)
    with tempfile.TemporaryDirectory() as work:
        for photo in photos:
            name = os.path.splitext(os.path.basename(photo))[0]
            # Every way starts from the same decoded pixels, as an RGB PNG.
            source = os.path.join(work, name + ".png")
            run(["convert", photo, "-strip", "PNG24:" + source], stderr=subprocess.DEVNULL)
            size = subprocess.run(["identify", "-format", "%wx%h", source], check=True,
                                  capture_output=True, text=True).stdout
            figures = []
            for column, (title, way) in enumerate(COLUMNS):
                folder = os.path.join(work, f"{name}.{column}")
                os.mkdir(folder)
                start = time.perf_counter()
                way(ways, source, folder)
                seconds[column] += time.perf_counter() - start
                figures.append(ways.measure(source, folder))
                if arguments.keep:
                    os.makedirs(arguments.keep, exist_ok=True)
                    shutil.copy(os.path.join(folder, "p.vrk"),
                                os.path.join(arguments.keep, f"{name}.{column}.vrk"))
            quantising.append((name, size, ways.quantise_seconds(source, work)))
            rows.append((f"{name} ({size})", figures))
            raw[name] = {"size": size, "figures": dict(zip((t for t, _ in COLUMNS), figures))}
            print(f"{name}: " + "  ".join(f"{p:.2f}" for p, _ in figures), file=sys.stderr)

    print("PSNR in dB / SSIM of the VORK file read back, against the photograph; "
          f"ours by {'vork import' if ways.has_import else 'bench/colour_png'}.")
    print()
    print("| photo | " + " | ".join(title for title, _ in COLUMNS) + " |")
    print("|---|" + "---|" * len(COLUMNS))
    for label, figures in rows:
        print(f"| {label} | " + " | ".join(f"{p:.2f} / {s:.4f}" for p, s in figures) + " |")
    means = [(sum(f[c][0] for _, f in rows) / len(rows), sum(f[c][1] for _, f in rows) / len(rows))
             for c in range(len(COLUMNS))]
    print("| **mean** | " + " | ".join(f"**{p:.2f}** / {s:.4f}" for p, s in means) + " |")
    print("| seconds per photo | " +
          " | ".join(f"{t / len(rows):.2f}" for t in seconds) + " |")

    print()
    print("QuantisePicture alone, one core: " +
          ", ".join(f"{name} ({size}) {t * 1000:.0f} ms" for name, size, t in quantising) + ".")

    # The goal: ours at or above the best anchor on every photo, in PSNR the anchor of the best
    # mean, in SSIM the best anchor on that photo.
    anchors = range(len(COLUMNS) - 1)
    best = max(anchors, key=lambda c: means[c][0])
    ours = len(COLUMNS) - 1
    margin = means[ours][0] - means[best][0]
    below = [label for label, f in rows if f[ours][0] < f[best][0]]
    ssim_below = [f"{label} ({f[ours][1]:.5f} against {max(f[c][1] for c in anchors):.5f})"
                  for label, f in rows if f[ours][1] < max(f[c][1] for c in anchors)]
    least = min(f[ours][1] - max(f[c][1] for c in anchors) for _, f in rows)
    print()
    print(f"Best anchor: {COLUMNS[best][0]}; ours {margin:+.2f} dB on the mean; "
          f"photos below it: {', '.join(below) if below else 'none'}.")
    print(f"SSIM below the best anchor's on the photo: "
          f"{', '.join(ssim_below) if ssim_below else 'none'}; least lead {least:+.5f}.")
    if arguments.json:
        with open(arguments.json, "w") as out:
            json.dump(raw, out, indent=1)

if __name__ == "__main__":
    main()
