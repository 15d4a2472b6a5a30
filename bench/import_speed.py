#!/usr/bin/env python3
"""vork import against the README's two-step recipe, side by side in one run.

The recipe is ImageMagick's `convert photo -colors 255 -type palette photo.pcx`, then
`munk c photo.pcx photo.vrk`. Measured on the colour photographs of scikit-image's data folder
(Debian's python3-skimage), as JPEG files of quality 92:

  one picture   hyperfine: vork import -o out.vrk PHOTO against the recipe on the same photo,
                3 warm-up runs and 10 runs each, medians
  a batch       200 photos (crops of those photographs at several sizes): vork import -d on all
                cores against `xargs -P CORES` of the recipe, best of 3 runs, files per second
  memory        peak RSS (GNU time) of vork import, its worker included, against convert alone

Every VORK file is read back with `vork info`, so that a fast wrong import cannot look good.
Run it from a build directory with munk and vork (a Release build, as tools/run-example.sh
makes):

  bench/import_speed.py [--build DIR] [--photos DIR] [--batch N]

It needs hyperfine, GNU time (Debian's time), imagemagick and python3-skimage.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

PHOTO_FOLDER = "/usr/lib/python3/dist-packages/skimage/data"
PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "hubble_deep_field.jpg", "ihc.png",
          "motorcycle_left.png", "motorcycle_right.png", "retina.jpg", "rocket.jpg"]
# The photos timed one by one: the smallest, a middle one and the largest.
SINGLE = ["chelsea", "motorcycle_left", "retina"]


def run(command, **options):
    return subprocess.run(command, check=True, stdin=subprocess.DEVNULL, **options)


def make_photos(folder, work):
    photos = {}
    for name in PHOTOS:
        base = os.path.splitext(name)[0]
        path = os.path.join(work, base + ".jpg")
        run(["convert", os.path.join(folder, name), "-quality", "92", path])
        photos[base] = path
    return photos


def make_batch(photos, work, count):
    folder = os.path.join(work, "batch")
    os.makedirs(folder)
    sizes = ["100%", "80%", "60%", "45%"]
    gravities = ["center", "northwest", "southeast", "northeast", "southwest", "north"]
    paths = []
    index = 0
    while len(paths) < count:
        for base, source in sorted(photos.items()):
            if len(paths) == count:
                break
            size = sizes[index % len(sizes)]
            gravity = gravities[(index // len(sizes)) % len(gravities)]
            path = os.path.join(folder, "p%03d.jpg" % len(paths))
            run(["convert", source, "-resize", size, "-gravity", gravity, "-crop", "90%x90%+0+0",
                 "+repage", "-quality", "92", path])
            paths.append(path)
        index += 1
    return folder, paths


def check_vork(vork, path):
    info = run([vork, "info", path], stdout=subprocess.PIPE, text=True).stdout
    if "checks as plain: yes" not in info:
        sys.exit("%s does not read back:\n%s" % (path, info))


def hyperfine(commands, work):
    report = os.path.join(work, "hyperfine.json")
    run(["hyperfine", "--warmup", "3", "--runs", "10", "--export-json", report,
         "--style", "none"] + commands, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return [result["median"] for result in json.load(f)["results"]]


def peak_rss_mib(command):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            check=True)
    kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return kib / 1024


def recipe(munk, photo, pcx, vrk):
    return "convert %s -colors 255 -type palette %s && %s c %s %s </dev/null >/dev/null" % (
        photo, pcx, munk, pcx, vrk)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory with munk, vork")
    parser.add_argument("--photos", default=PHOTO_FOLDER, help="scikit-image's data folder")
    parser.add_argument("--batch", type=int, default=200, help="photos in the batch")
    arguments = parser.parse_args()
    munk = os.path.abspath(os.path.join(arguments.build, "munk"))
    vork = os.path.abspath(os.path.join(arguments.build, "vork"))
    cores = len(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory() as work:
        photos = make_photos(arguments.photos, work)
        print("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
        print()
        print("| photo | size | `vork import` ms | recipe ms | recipe / import "
              "| import peak RSS MiB | convert peak RSS MiB |")
        print("|---|---|---:|---:|---:|---:|---:|")
        for base in SINGLE:
            photo = photos[base]
            out = os.path.join(work, "out.vrk")
            pcx = os.path.join(work, "p.pcx")
            size = run(["identify", "-format", "%wx%h", photo], stdout=subprocess.PIPE,
                       text=True).stdout
            ours, theirs = hyperfine(
                ["%s import -o %s %s" % (vork, out, photo),
                 recipe(munk, photo, pcx, os.path.join(work, "p.vrk"))], work)
            check_vork(vork, out)
            rss_ours = peak_rss_mib([vork, "import", "-o", out, photo])
            rss_theirs = peak_rss_mib(["convert", photo, "-colors", "255", "-type", "palette",
                                       pcx])
            print("| %s | %s | %.0f | %.0f | %.2f | %.1f | %.1f |" % (
                base, size, ours * 1000, theirs * 1000, theirs / ours, rss_ours, rss_theirs))

        folder, paths = make_batch(photos, work, arguments.batch)
        ours_dir = os.path.join(work, "ours")
        theirs_dir = os.path.join(work, "theirs")
        ours_best = theirs_best = None
        for _ in range(3):
            for directory in (ours_dir, theirs_dir):
                subprocess.run(["rm", "-rf", directory], check=True)
                os.makedirs(directory)
            started = time.monotonic()
            run([vork, "import", "-d", ours_dir] + paths, stdout=subprocess.DEVNULL)
            ours = time.monotonic() - started
            script = ('p="$1"; b=$(basename "$p" .jpg); ' +
                      recipe(munk, '"$p"', '"%s/$b.pcx"' % theirs_dir, '"%s/$b.vrk"' % theirs_dir))
            started = time.monotonic()
            subprocess.run(["xargs", "-0", "-P", str(cores), "-n", "1", "sh", "-c", script, "sh"],
                           input="\0".join(paths).encode(), check=True,
                           stdout=subprocess.DEVNULL)
            theirs = time.monotonic() - started
            ours_best = ours if ours_best is None else min(ours_best, ours)
            theirs_best = theirs if theirs_best is None else min(theirs_best, theirs)
        converted = sorted(os.listdir(ours_dir))
        if len(converted) != len(paths):
            sys.exit("vork import wrote %d of %d files" % (len(converted), len(paths)))
        for name in converted:
            check_vork(vork, os.path.join(ours_dir, name))
        print()
        print("| batch of %d photos on %d cores | seconds | files per second |" % (
            len(paths), cores))
        print("|---|---:|---:|")
        print("| `vork import -d` | %.2f | %.1f |" % (ours_best, len(paths) / ours_best))
        print("| `xargs -P %d` of the recipe | %.2f | %.1f |" % (
            cores, theirs_best, len(paths) / theirs_best))
        print()
        print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
