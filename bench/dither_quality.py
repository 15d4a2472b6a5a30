#!/usr/bin/env python3
"""The dither of vork import against pngquant's, side by side.

On the colour photographs of scikit-image's data folder and on a picture made here (480x320:
a flat sky of (165, 186, 217) with noise of one level over a rainbow gradient), each way's
VORK file is read back and measured against the source: PSNR, SSIM on luma (as the import's
own figure, by bench/colour_png measure) and speckles, the pixels more than 40 levels off in
a channel where the undithered result is within 12. The ways:

  ours             vork import, undithered (the default)
  ours --dither    vork import --dither
  pngquant         pngquant --speed 1 255 (its dither), as an 8-bit PCX, then munk c

  bench/dither_quality.py [--build DIR] [--photos DIR]

Run it from a build with the benchmarks (cmake -DMUNK_BENCHMARKS=ON); it needs
python3-skimage, python3-pil, pngquant, imagemagick and netpbm.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import import_quality  # noqa: E402  (its photographs and its way through munk)


def sky_over_rainbow(path):
    random = numpy.random.default_rng(7)
    picture = numpy.zeros((320, 480, 3), numpy.uint8)
    noise = random.integers(-1, 2, size=(200, 480, 3))
    picture[:200] = numpy.clip(numpy.array([165, 186, 217]) + noise, 0, 255)
    hue = numpy.linspace(0, 1, 480, endpoint=False)
    rainbow = Image.fromarray(numpy.uint8(numpy.stack(
        [hue * 255, numpy.full(480, 255), numpy.full(480, 255)], axis=1))[None], "HSV")
    rows = numpy.asarray(rainbow.convert("RGB"))[0].astype(float)
    shade = numpy.linspace(1.0, 0.35, 120)[:, None, None]
    picture[200:] = numpy.uint8(rows[None] * shade)
    Image.fromarray(picture).save(path)


def pixels(path):
    return numpy.asarray(Image.open(path).convert("RGB")).astype(int)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"))
    parser.add_argument("--photos", default=import_quality.PHOTO_FOLDER)
    arguments = parser.parse_args()
    ways = import_quality.Ways(arguments.build)
    titles = ["ours", "ours --dither", "pngquant --speed 1 255"]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        sources = []
        sky = os.path.join(work, "sky_over_rainbow.png")
        sky_over_rainbow(sky)
        sources.append(("sky over rainbow", sky))
        for photo in import_quality.PHOTOS:
            name = os.path.splitext(photo)[0]
            source = os.path.join(work, name + ".png")
            import_quality.run(["convert", os.path.join(arguments.photos, photo), "-strip",
                                "PNG24:" + source], stderr=subprocess.DEVNULL)
            sources.append((name, source))
        for name, source in sources:
            figures = []
            shown = []
            for column in range(3):
                folder = os.path.join(work, f"{name}.{column}")
                os.mkdir(folder)
                vrk = os.path.join(folder, "p.vrk")
                if column < 2:
                    import_quality.run([ways.vork, "import", "-o", vrk, source] +
                                       (["--dither"] if column == 1 else []))
                else:
                    png = os.path.join(folder, "q.png")
                    import_quality.run(["pngquant", "--speed", "1", "255", "--force", "-o", png,
                                        source])
                    pcx = os.path.join(folder, "q.pcx")
                    import_quality.png_to_pcx(png, pcx)
                    ways.through_munk(pcx, vrk)
                psnr, ssim = ways.measure(source, folder)
                shown.append(pixels(os.path.join(folder, "shown.png")))
                figures.append([psnr, ssim])
            original = pixels(source)
            smooth = numpy.abs(shown[0] - original).max(axis=2) <= 12
            for column in range(3):
                far = numpy.abs(shown[column] - original).max(axis=2) > 40
                figures[column].append(int(numpy.count_nonzero(far & smooth)))
            rows.append((name, figures))
            print(name + ": " + "  ".join(f"{p:.2f}/{s:.4f}/{n}" for p, s, n in figures),
                  file=sys.stderr)

    print("PSNR in dB / SSIM / speckles of the VORK file read back, against the source.")
    print()
    print("| picture | " + " | ".join(titles) + " |")
    print("|---|" + "---|" * len(titles))
    for name, figures in rows:
        print(f"| {name} | " + " | ".join(f"{p:.2f} / {s:.4f} / {n}" for p, s, n in figures) +
              " |")
    photos = rows[1:]
    means = [(sum(f[c][0] for _, f in photos) / len(photos),
              sum(f[c][1] for _, f in photos) / len(photos),
              sum(f[c][2] for _, f in photos)) for c in range(3)]
    print("| **photos: mean, mean, total** | " +
          " | ".join(f"**{p:.2f}** / {s:.4f} / {n}" for p, s, n in means) + " |")
    below = [name for name, f in rows if f[1][0] < f[2][0] or f[1][1] < f[2][1]]
    print()
    print("Dithered below pngquant in PSNR or SSIM: " + (", ".join(below) if below else "none") +
          ".")


if __name__ == "__main__":
    main()
