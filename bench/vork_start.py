#!/usr/bin/env python3
"""How long vork takes to start: its commands that read VORK files against vork import.

For each build directory given (several, to set two builds side by side), hyperfine times,
without a shell, 5 warm-up runs and 30 runs each, medians and standard deviations:

  vork --version
  vork info SMALL.vrk              a VORK file that vork import writes from the photo
  vork import -o out.vrk PHOTO     chelsea, 451x300, from scikit-image's data folder
  the same import with libvips finding no modules: VIPSHOME, libvips's own variable for the
                                   folder it is installed in, set to an empty folder, so that
                                   vips_init loads none of the modules for PDF, HEIF, JPEG XL,
                                   OpenSlide and ImageMagick (a PNG needs none of them)

and counts the libraries that `ldd` lists for vork. The VORK file of the import is read back
with `vork info`, and the one written without modules is compared with it byte for byte.

  bench/vork_start.py [--build DIR]... [--photo PNG]

It needs hyperfine and python3-skimage (or --photo).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

PHOTO = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"


def run(command, **options):
    return subprocess.run(command, check=True, stdin=subprocess.DEVNULL, **options)


def hyperfine(commands, work):
    report = os.path.join(work, "hyperfine.json")
    run(["hyperfine", "-N", "--warmup", "5", "--runs", "30", "--export-json", report,
         "--style", "none"] + commands, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return [(result["median"], result["stddev"]) for result in json.load(f)["results"]]


def library_count(program):
    listed = run(["ldd", program], stdout=subprocess.PIPE, text=True).stdout
    return len(listed.splitlines())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", help="a build directory with vork")
    parser.add_argument("--photo", default=PHOTO, help="the PNG that vork import takes")
    arguments = parser.parse_args()
    builds = arguments.build or ["build"]

    print("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
    print()
    print("| build | libraries of vork | `--version` ms | `info` ms | `import` ms "
          "| `import`, no modules ms |")
    print("|---|---:|---:|---:|---:|---:|")
    for build in builds:
        vork = os.path.abspath(os.path.join(build, "vork"))
        with tempfile.TemporaryDirectory() as work:
            small = os.path.join(work, "small.vrk")
            out = os.path.join(work, "out.vrk")
            bare = os.path.join(work, "bare.vrk")
            empty = os.path.join(work, "no-vips-home")
            os.mkdir(empty)
            run([vork, "import", "-o", small, arguments.photo], stdout=subprocess.DEVNULL)
            info = run([vork, "info", small], stdout=subprocess.PIPE, text=True).stdout
            if "checks as plain: yes" not in info:
                sys.exit("%s does not read back:\n%s" % (small, info))
            times = hyperfine(
                ["%s --version" % vork, "%s info %s" % (vork, small),
                 "%s import -o %s %s" % (vork, out, arguments.photo),
                 "env VIPSHOME=%s %s import -o %s %s" % (empty, vork, bare, arguments.photo)],
                work)
            with open(out, "rb") as a, open(bare, "rb") as b:
                if a.read() != b.read():
                    sys.exit("the import without modules wrote another file")
            cells = ["%.1f ± %.1f" % (median * 1000, spread * 1000) for median, spread in times]
            print("| %s | %d | %s |" % (build, library_count(vork), " | ".join(cells)))
    print()
    print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
