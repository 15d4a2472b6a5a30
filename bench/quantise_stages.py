#!/usr/bin/env python3
"""The quantiser's steps timed on photographs, and two builds compared byte for byte.

The photographs are scikit-image's colour photos (Debian's python3-skimage) as PNG files,
and coffee resized to 1280x1024 and 2560x1600 by ImageMagick. For each build (a build
directory with the benchmarks, cmake -DMUNK_BENCHMARKS=ON):

  stages    `bench/colour_png stages` on every photo: the median milliseconds of each step
            of the quantiser over --runs runs (count: the distinct colours; prepare and
            assign: the k-means steps' nearest search and assignment; map: the pixels to
            their entries; wu: Wu's cuts, timed apart; rest: all else, Wu's cuts and the
            dither among it), taken in turns with the other
            build when there are two, so that both see the same load
  compare   with --against OLD, every result of the two builds must be the same bytes: the
            digest that `stages` prints (when OLD has it), the indexed PNG of `colour_png
            quantise` and the VORK file of `vork import`, each with no option, with
            --dither, with --colours 16 and with --colours 2

  bench/quantise_stages.py --build DIR [--against OLD_DIR] [--runs 5] [--rounds 3]

The script ends with status 1 when the builds differ anywhere.
"""

import argparse
import os
import subprocess
import sys
import tempfile

PHOTO_FOLDER = "/usr/lib/python3/dist-packages/skimage/data"
PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "hubble_deep_field.jpg", "ihc.png",
          "motorcycle_left.png", "motorcycle_right.png", "retina.jpg", "rocket.jpg"]
RESIZED = [("coffee.png", "1280x1024"), ("coffee.png", "2560x1600")]
OPTION_SETS = [[], ["--dither"], ["--colours", "16"], ["--colours", "2"]]
STEPS = ["count", "wu", "prepare", "assign", "map", "rest", "total"]


def run(command, **options):
    return subprocess.run(command, check=True, stdin=subprocess.DEVNULL, **options)


def make_photos(folder, work):
    paths = []
    for name in PHOTOS:
        path = os.path.join(work, os.path.splitext(name)[0] + ".png")
        run(["convert", os.path.join(folder, name), "-type", "TrueColor", "PNG24:" + path])
        paths.append(path)
    for name, size in RESIZED:
        path = os.path.join(work, "%s_%s.png" % (os.path.splitext(name)[0], size))
        run(["convert", os.path.join(folder, name), "-resize", size + "!", "-type",
             "TrueColor", "PNG24:" + path])
        paths.append(path)
    return paths


def stages(build, photos, options, runs):
    """Per photo, its figures from `colour_png stages`, or None when the build lacks it."""
    command = [os.path.join(build, "bench", "colour_png"), "stages", "--runs", str(runs)]
    result = subprocess.run(command + options + photos, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode == 2:
        return None
    if result.returncode != 0:
        sys.exit("%s: %s" % (" ".join(command), result.stderr))
    figures = {}
    for line in result.stdout.splitlines():
        path, size, *pairs = line.split()
        fields = dict(pair.split("=") for pair in pairs)
        fields["size"] = size
        figures[os.path.basename(path)] = fields
    return figures


def read(path):
    with open(path, "rb") as f:
        return f.read()


def results(build, photo, options, work, tag):
    """The bytes of the indexed PNG and of the VORK file that the build makes of photo."""
    png = os.path.join(work, "%s.png" % tag)
    vrk = os.path.join(work, "%s.vrk" % tag)
    run([os.path.join(build, "bench", "colour_png"), "quantise"] + options + [photo, png],
        stderr=subprocess.DEVNULL)
    run([os.path.join(build, "vork"), "import", "-o", vrk] + options + [photo],
        stdout=subprocess.DEVNULL)
    return read(png), read(vrk)


def compare(new, old, photos, work):
    differences = []
    for options in OPTION_SETS:
        for photo in photos:
            ours = results(new, photo, options, work, "new")
            theirs = results(old, photo, options, work, "old")
            for kind, a, b in zip(("indexed PNG", "VORK file"), ours, theirs):
                if a != b:
                    differences.append("%s %s: the %s differs" % (
                        os.path.basename(photo), " ".join(options) or "(no option)", kind))
    return differences


def median(values):
    values = sorted(values)
    half = len(values) // 2
    return values[half] if len(values) % 2 else (values[half - 1] + values[half]) / 2


def print_table(title, photos, figures):
    """figures: for each build, a list of rounds of stages() figures."""
    builds = list(figures)
    print("\n%s (ms, the median of the rounds' medians)\n" % title)
    header = "| photo | size | colours | k-means steps |"
    for step in STEPS:
        header += " " + " / ".join("%s %s" % (step, build) for build in builds) + " |"
    print(header)
    print("|---|---|---:|---:|" + "---:|" * len(STEPS))
    for photo in photos:
        name = os.path.basename(photo)
        first = figures[builds[0]][0][name]
        line = "| %s | %s | %s | %s |" % (os.path.splitext(name)[0], first["size"],
                                          first["colours"], first["steps"])
        for step in STEPS:
            line += " " + " / ".join("%.1f" % median([float(r[name][step])
                                                      for r in figures[build]])
                                     for build in builds) + " |"
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build directory to time")
    parser.add_argument("--against", help="an older build directory to compare with")
    parser.add_argument("--photos", default=PHOTO_FOLDER, help="scikit-image's data folder")
    parser.add_argument("--runs", type=int, default=5, help="runs a photo in each round")
    parser.add_argument("--rounds", type=int, default=3, help="turns of the builds")
    arguments = parser.parse_args()
    builds = {"new": os.path.abspath(arguments.build)}
    if arguments.against:
        builds["old"] = os.path.abspath(arguments.against)

    with tempfile.TemporaryDirectory() as work:
        photos = make_photos(arguments.photos, work)
        print("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
        differences = []
        for options in ([], ["--dither"]):
            figures = {}
            for _ in range(arguments.rounds):
                for name, build in builds.items():
                    found = stages(build, photos, options, arguments.runs)
                    if found is not None:
                        figures.setdefault(name, []).append(found)
            if "new" in figures and "old" in figures:
                for photo in figures["new"][0]:
                    if figures["new"][0][photo]["digest"] != figures["old"][0][photo]["digest"]:
                        differences.append("%s %s: the digest differs" % (
                            photo, " ".join(options) or "(no option)"))
            print_table("colour_png stages %s" % (" ".join(options) or "(no option)"), photos,
                        figures)
        if arguments.against:
            differences += compare(builds["new"], builds["old"], photos, work)
            print()
            for line in differences:
                print(line)
            print("%d photos, %d option sets, indexed PNG and VORK file: %d differences" % (
                len(photos), len(OPTION_SETS), len(differences)))
        print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
        sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
