#!/usr/bin/env python3
"""Times the whole conversion of munk against two common PCX readers, in one run.

usage: compare_peers.py MUNK [--sizes 320x200,1280x1024,4096x4096] [--runs 10] [--rounds 3]
                             [--warmup 3] [--dir DIR]

For each size ImageMagick writes a photo-like picture (plasma:fractal, reduced to 255
colours) as an 8-bit PCX file. munk converts it once, and the VORK file is expanded here and
compared pixel by pixel with what netpbm's pcxtoppm reads from the PCX file, so that a fast
wrong converter cannot look good. hyperfine then times, side by side, in rounds of all
commands one after the other:

  munk c in.pcx out.vrk             into a new file (out.vrk is removed before each run)
  munk c in.pcx out.vrk, rewritten  over the file of the run before
  pcxtoppm in.pcx                   decoding alone, the PPM to /dev/null
  convert in.pcx bmp3:out.bmp       ImageMagick's conversion

every command with standard input and output on /dev/null. The table gives each median time,
its ratio to munk's into a new file (above 1: slower than munk), the peak resident memory
(/usr/bin/time -v, one run each) and the sizes of the PCX and VORK files.
"""

import argparse
import json
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

# The tools themselves, never a wrapper that may stand in front of them on the PATH.
CONVERT = "/usr/bin/convert"
PCXTOPPM = "/usr/bin/pcxtoppm"
HYPERFINE = "/usr/bin/hyperfine"
TIME = "/usr/bin/time"

SEED = 1  # the plasma's random seed: the same pictures in every run
COLOURS = 255
VORK_FIXED_BYTES = 780
PALETTE_BYTES = 768
END_BYTE = 1


def run(arguments, **options):
    return subprocess.run(arguments, check=True, stdin=subprocess.DEVNULL, **options)


def make_picture(path, width, height):
    run([CONVERT, "-seed", str(SEED), "-size", f"{width}x{height}", "plasma:fractal",
         "-colors", str(COLOURS), "-type", "palette", f"pcx:{path}"])
    with open(path, "rb") as file:
        header = file.read(128)
    if header[0] != 10 or header[3] != 8 or header[65] != 1:
        sys.exit(f"{path}: ImageMagick did not write an 8-bit PCX of one plane")


def expand_vork(path):
    """Width, height, the 6-bit palette and the pixel indices of an unprotected VORK file."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:6] != b"VORKV3":
        raise ValueError("no VORKV3 magic")
    width, height = int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little")
    palette = data[10:10 + PALETTE_BYTES]
    escape = data[778]
    stream = bytearray()
    at = VORK_FIXED_BYTES
    while at < len(data):
        length = int.from_bytes(data[at:at + 2], "little")
        stream += data[at + 2:at + 2 + length]
        at += 2 + length
    # The escape starts every triple (escape, count, colour) and the end marker (escape, 1);
    # no literal equals it. So the stream splits at it into literals, each piece after the
    # first led by a triple's count and colour.
    pieces = bytes(stream).split(bytes((escape,)))
    if pieces[-1] != bytes((END_BYTE,)):
        raise ValueError("the stream does not end with the end marker")
    pixels = bytearray(pieces[0])
    for piece in pieces[1:-1]:
        if len(piece) < 2 or piece[0] < 3:
            raise ValueError("a triple without count and colour")
        pixels += bytes((piece[1],)) * piece[0]
        pixels += piece[2:]
    if len(pixels) != width * height:
        raise ValueError(f"{len(pixels)} pixels for a {width}x{height} canvas")
    return width, height, palette, bytes(pixels)


def check_conversion(munk, pcx, vork):
    if os.path.exists(vork):
        os.remove(vork)
    report = run([munk, "c", pcx, vork], capture_output=True).stdout.decode("latin-1")
    width, height, palette, pixels = expand_vork(vork)
    ppm = run([PCXTOPPM, pcx], capture_output=True).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    if not match or (int(match[1]), int(match[2])) != (width, height):
        raise ValueError("pcxtoppm gives another size")
    colours = ppm[match.end():]
    shift = bytes(level >> 2 for level in range(256))  # 8-bit levels to the DAC's 6 bits
    for channel in range(3):
        levels = bytes(palette[3 * index + channel] for index in range(256))
        if pixels.translate(levels) != colours[channel::3].translate(shift):
            raise ValueError(f"colour channel {channel} differs from pcxtoppm's")
    if f"Length of VORK-File {os.path.getsize(vork)}" not in report:
        raise ValueError("the report gives another length of the VORK file")


def peak_memory_kib(arguments):
    result = subprocess.run([TIME, "-v"] + arguments, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    match = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match[1])


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/loadavg") as load:
        average = load.read().split()[0]
    return (f"{model}, {os.cpu_count()} cores, Linux {platform.release()}, "
            f"load average {average} at the start")


def libraries(munk):
    dynamic = subprocess.run(["readelf", "-d", munk], capture_output=True, text=True).stdout
    return ", ".join(re.findall(r"NEEDED\).*\[(.*)\]", dynamic)) or "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("munk", help="the munk program to time")
    parser.add_argument("--sizes", default="320x200,1280x1024,4096x4096")
    parser.add_argument("--runs", type=int, default=10, help="runs of each command a round")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--dir", help="where the pictures go (default: a temporary folder)")
    options = parser.parse_args()
    munk = os.path.abspath(options.munk)
    folder = options.dir or tempfile.mkdtemp(prefix="munk-peers-")
    os.makedirs(folder, exist_ok=True)

    print(f"Machine: {machine()}")
    print(f"munk: {munk} (needs {libraries(munk)})")
    print(f"hyperfine: {options.rounds} rounds of all commands, each with {options.warmup} "
          f"warm-up runs and {options.runs} runs; medians over all runs\n")
    print("| picture | command | median ms | ratio to munk | peak RSS MiB |")
    print("|---|---|---:|---:|---:|")
    sizes = []
    warnings = []
    for size in options.sizes.split(","):
        width, height = (int(n) for n in size.split("x"))
        pcx = os.path.join(folder, f"plasma{size}.pcx")
        vork = os.path.join(folder, f"plasma{size}.vrk")
        bmp = os.path.join(folder, f"plasma{size}.bmp")
        make_picture(pcx, width, height)
        try:
            check_conversion(munk, pcx, vork)
        except (ValueError, subprocess.CalledProcessError) as error:
            sys.exit(f"{size}: munk's VORK file is wrong: {error}")
        sizes.append((size, os.path.getsize(pcx), os.path.getsize(vork)))

        commands = [
            ("munk c in.pcx out.vrk (new file)", [munk, "c", pcx, vork], ["rm", "-f", vork]),
            ("munk c in.pcx out.vrk (rewritten)", [munk, "c", pcx, vork], ["true"]),
            ("pcxtoppm in.pcx", [PCXTOPPM, pcx], ["true"]),
            ("convert in.pcx bmp3:out.bmp", [CONVERT, pcx, f"bmp3:{bmp}"], ["rm", "-f", bmp]),
        ]
        # The load of a shared machine drifts; rounds of all commands, one after the other,
        # spread it over them alike. The median is taken over the runs of every round.
        times = [[] for _ in commands]
        for round_number in range(options.rounds):
            export = os.path.join(folder, f"times{size}-{round_number + 1}.json")
            arguments = [HYPERFINE, "-N", "--style", "none", "--output", "null",
                         "--warmup", str(options.warmup), "--runs", str(options.runs),
                         "--export-json", export]
            for name, command, prepare in commands:
                arguments += ["--prepare", shlex.join(prepare), "--command-name", name,
                              shlex.join(command)]
            warning = run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr
            warnings += [f"{size}: {line.strip()}" for line in warning.decode().splitlines()
                         if line.strip()]
            with open(export) as file:
                for kept, result in zip(times, json.load(file)["results"]):
                    kept += result["times"]
        medians = [statistics.median(kept) for kept in times]
        for (name, command, _), median in zip(commands, medians):
            memory = peak_memory_kib(command)
            print(f"| {size} | `{name}` | {median * 1e3:.1f} | {median / medians[0]:.2f} "
                  f"| {memory / 1024:.1f} |")
    print("\n| picture | PCX bytes | VORK bytes |")
    print("|---|---:|---:|")
    for size, pcx_bytes, vork_bytes in sizes:
        print(f"| {size} | {pcx_bytes} | {vork_bytes} |")
    for warning in warnings:
        print(f"\nhyperfine, {warning}")


if __name__ == "__main__":
    main()
