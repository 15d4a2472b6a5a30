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

Then the smallest conversion of each program, side by side, 20 warm-up runs and 50 runs
each (--runs), in that order, in as many short rounds as --rounds asks (default 6), so that
a change of the machine's load reaches both:

  munk c one.pcx one.vrk           a 1x1 PCX, written here byte by byte
  vork import -o one.vrk one.png   a 1x1 PNG, likewise

with the ratio of their medians in each round and the median of those ratios, and what no
start of two programs can go below on this machine, compiled here with the C compiler: an
empty C program, and one that links vork's libraries and executes one that links
vork-import's (libpng, and libjpeg too), which forks and waits for a child that ends at
once: vork import's execs and its worker with no work at all; and the same once more with a
file of the import's size written, made durable and put in place. Both VORK files are read
back with `vork info`.

  bench/vork_start.py [--build DIR]... [--photo PNG] [--dir DIR] [--runs N] [--rounds N]
                      [--small-only]

--dir is the folder the files go to (default: a new one in the system's temporary folder);
vork import makes sure its file is on the disk before it puts it in place, munk does not,
so on a disk the import pays for that too, and a folder in memory (/dev/shm) shows the
programs alone. It needs hyperfine, a C compiler (cc) and python3-skimage (or --photo).
"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

PHOTO = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"
COLOUR = (51, 102, 153)

# The floor: the same shape as vork import, with no work. FIRST runs SECOND, which forks.
FIRST_C = r"""
#include <unistd.h>
int main(int argc, char** argv) {
    (void)argc;
    execv(SECOND, argv);
    return 127;
}
"""
SECOND_C = r"""
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    pid_t child = fork();
    if (child == 0) {
        /* With a file name, the child writes as many bytes as the import's 1x1 file into it,
           beside it, makes them durable, and the parent puts the file in place. */
        if (argc > 1) {
            char pending[4096];
            snprintf(pending, sizeof pending, "%s.new", argv[1]);
            static const char bytes[785];
            int fd = open(pending, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, bytes, sizeof bytes) != sizeof bytes || fsync(fd) != 0)
                _exit(1);
            close(fd);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (argc > 1) {
        char pending[4096];
        snprintf(pending, sizeof pending, "%s.new", argv[1]);
        if (rename(pending, argv[1]) != 0) return 1;
    }
    return 0;
}
"""
EMPTY_C = "int main(void) { return 0; }\n"


def run(command, **options):
    return subprocess.run(command, check=True, stdin=subprocess.DEVNULL, **options)


def hyperfine(commands, work, warmup=5, runs=30):
    report = os.path.join(work, "hyperfine.json")
    # Its warnings of outliers are kept back; what it says when it fails is shown.
    timed = subprocess.run(["hyperfine", "-N", "--warmup", str(warmup), "--runs", str(runs),
                            "--export-json", report, "--style", "none"] + commands,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if timed.returncode != 0:
        sys.exit("hyperfine failed:\n" + timed.stderr)
    with open(report) as f:
        return [(result["median"], result["stddev"]) for result in json.load(f)["results"]]


def library_count(program):
    listed = run(["ldd", program], stdout=subprocess.PIPE, text=True).stdout
    return len(listed.splitlines())


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def one_pixel_png():
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)  # 1x1, 8-bit RGB
    rows = zlib.compress(b"\0" + bytes(COLOUR))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", rows) +
            png_chunk(b"IEND", b""))


def one_pixel_pcx():
    # Version 5, RLE, 8 bits, one plane, 2 bytes a line (lines are even), window 0..0.
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 0, 0, 72, 72)
    header += bytes(48) + bytes([0, 1]) + struct.pack("<HH", 2, 1)
    header += bytes(128 - len(header))
    palette = bytes(COLOUR) + bytes(765)
    return header + bytes([0, 0]) + b"\x0c" + palette


def compile_floor(work):
    """The empty program and the two-exec floor, or None when there is no C compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return None
    programs = {}
    for name, source, libraries, define in (
            ("empty", EMPTY_C, [], []),
            ("second", SECOND_C, ["-lpng16", "-ljpeg"], []),
            ("first", FIRST_C, ["-lpng16"],
             ['-DSECOND="%s"' % os.path.join(work, "second")])):
        path = os.path.join(work, name)
        with open(path + ".c", "w") as f:
            f.write(source)
        run([compiler, "-O2", "-o", path, path + ".c"] + define +
            ["-Wl,--no-as-needed"] + libraries)
        programs[name] = path
    return programs


def check_vork_file(vork, path):
    info = run([vork, "info", path], stdout=subprocess.PIPE, text=True).stdout
    if "checks as plain: yes" not in info:
        sys.exit("%s does not read back:\n%s" % (path, info))


def start_table(builds, photo):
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
            run([vork, "import", "-o", small, photo], stdout=subprocess.DEVNULL)
            check_vork_file(vork, small)
            times = hyperfine(
                ["%s --version" % vork, "%s info %s" % (vork, small),
                 "%s import -o %s %s" % (vork, out, photo),
                 "env VIPSHOME=%s %s import -o %s %s" % (empty, vork, bare, photo)],
                work)
            with open(out, "rb") as a, open(bare, "rb") as b:
                if a.read() != b.read():
                    sys.exit("the import without modules wrote another file")
            cells = ["%.1f ± %.1f" % (median * 1000, spread * 1000) for median, spread in times]
            print("| %s | %d | %s |" % (build, library_count(vork), " | ".join(cells)))


def smallest_table(builds, folder, runs, rounds):
    print("| build | round | `munk c` 1x1 PCX ms | `vork import` 1x1 PNG ms | import / munk "
          "| empty C program ms | two execs and a fork ms | and a durable file ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    summaries = []
    for build in builds:
        munk = os.path.abspath(os.path.join(build, "munk"))
        vork = os.path.abspath(os.path.join(build, "vork"))
        with tempfile.TemporaryDirectory(dir=folder) as work:
            pcx = os.path.join(work, "one.pcx")
            png = os.path.join(work, "one.png")
            with open(pcx, "wb") as f:
                f.write(one_pixel_pcx())
            with open(png, "wb") as f:
                f.write(one_pixel_png())
            munk_out = os.path.join(work, "munk.vrk")
            vork_out = os.path.join(work, "vork.vrk")
            commands = ["%s c %s %s" % (munk, pcx, munk_out),
                        "%s import -o %s %s" % (vork, vork_out, png)]
            floor = compile_floor(work)
            if floor is not None:
                commands += [floor["empty"], floor["first"],
                             "%s %s" % (floor["first"], os.path.join(work, "floor.vrk"))]
            ratios = []
            for number in range(1, rounds + 1):
                times = hyperfine(commands, work, warmup=20, runs=runs)
                check_vork_file(vork, munk_out)
                check_vork_file(vork, vork_out)
                cells = ["%.2f ± %.2f" % (median * 1000, spread * 1000)
                         for median, spread in times]
                ratios.append(times[1][0] / times[0][0])
                floors = cells[2:] if floor is not None else ["no cc"] * 3
                print("| %s | %d | %s | %s | %.2f | %s |" %
                      (build, number, cells[0], cells[1], ratios[-1], " | ".join(floors)))
            summaries.append("%s: import / munk %.2f, the median of %d rounds (%.2f to %.2f)" %
                             (build, statistics.median(ratios), rounds, min(ratios), max(ratios)))
    print()
    for summary in summaries:
        print(summary)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", help="a build directory with vork")
    parser.add_argument("--photo", default=PHOTO, help="the PNG that vork import takes")
    parser.add_argument("--dir", help="the folder for the 1x1 files and their VORK files")
    parser.add_argument("--runs", type=int, default=50, help="runs of each 1x1 command")
    parser.add_argument("--rounds", type=int, default=6, help="rounds of the 1x1 commands")
    parser.add_argument("--small-only", action="store_true",
                        help="only the 1x1 conversions, not the photo")
    arguments = parser.parse_args()
    builds = arguments.build or ["build"]

    print("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
    print()
    if not arguments.small_only:
        start_table(builds, arguments.photo)
        print()
    smallest_table(builds, arguments.dir, arguments.runs, arguments.rounds)
    print()
    print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
