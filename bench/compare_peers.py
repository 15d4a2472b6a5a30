#!/usr/bin/env python3
"""Times the whole conversion of munk against two common PCX readers, in one run.

usage: compare_peers.py [NAME=]MUNK... [--sizes 1x1,320x200,1280x1024,4096x4096]
                        [--kinds photo,flat] [--runs 10] [--rounds 3] [--warmup 3]
                        [--no-convert] [--dir DIR]

For each size two pictures are made as 8-bit PCX files: a photo-like one (ImageMagick's
plasma:fractal, reduced to 255 colours) and a flat, screenshot-like one (a desktop of
windows, bars and buttons in a few colours, drawn here). Every munk given converts each
once, and the VORK file is expanded here and compared pixel by pixel with what netpbm's
pcxtoppm reads from the PCX file, so that a fast wrong converter cannot look good. hyperfine
then times, side by side, in rounds of all commands one after the other:

  empty program                     an empty C program, dynamically linked: the floor of
                                    starting a process here
  munk c in.pcx out.vrk             for every munk given, into a new file (out.vrk is
                                    removed before each run)
  munk c in.pcx out.vrk, rewritten  the first munk, over the file of the run before
  pcxtoppm in.pcx                   decoding alone, the PPM to /dev/null
  convert in.pcx bmp3:out.bmp       ImageMagick's conversion (not with --no-convert)

every command with standard input and output on /dev/null. The table gives each median time,
its ratio to the first munk's into a new file (above 1: slower than munk) with the lowest
and highest ratio of a single round beside it, the time above the empty program, the peak
resident memory (/usr/bin/time -v, one run each), and the load average when the picture's
rounds began; then the sizes of the PCX and VORK files.
"""

import argparse
import json
import random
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


def check_pcx(path):
    with open(path, "rb") as file:
        header = file.read(128)
    if header[0] != 10 or header[3] != 8 or header[65] != 1:
        sys.exit(f"{path}: ImageMagick did not write an 8-bit PCX of one plane")


def make_photo(path, width, height):
    run([CONVERT, "-seed", str(SEED), "-size", f"{width}x{height}", "plasma:fractal",
         "-colors", str(COLOURS), "-type", "palette", f"pcx:{path}"])
    check_pcx(path)


def desktop_picture(width, height):
    """A screenshot-like picture as PPM bytes: windows with title bars, lines of text as thin
    bars, buttons, and a task bar, in a dozen colours."""
    rng = random.Random(SEED)
    colours = [bytes.fromhex(c) for c in ("1d3f6e", "c0c0c0", "ffffff", "000080", "808080",
                                          "202020", "e0e0e0", "a00000", "008000", "f0c000")]
    pixels = bytearray(colours[0] * (width * height))

    def fill(colour, x0, y0, x1, y1):
        x0, x1 = max(0, min(x0, width)), max(0, min(x1, width))
        for y in range(max(0, y0), max(0, min(y1, height))):
            pixels[3 * (y * width + x0):3 * (y * width + x1)] = colour * (x1 - x0)

    for _ in range(max(1, width * height // 250000)):
        w = rng.randrange(max(2, width // 8), max(3, width // 2))
        h = rng.randrange(max(2, height // 8), max(3, height // 2))
        x, y = rng.randrange(max(1, width - w)), rng.randrange(max(1, height - h))
        fill(colours[1], x, y, x + w, y + h)
        fill(colours[3], x + 2, y + 2, x + w - 2, y + 20)
        fill(colours[2], x + 4, y + 24, x + w - 4, y + h - 30)
        for line in range(y + 30, y + h - 40, 14):
            fill(colours[5], x + 8, line, x + 8 + rng.randrange(max(1, w - 20)), line + 2)
        for button in range(rng.randrange(1, 4)):
            fill(colours[6 + button], x + w - 70 * (button + 1), y + h - 26,
                 x + w - 70 * (button + 1) + 60, y + h - 6)
    fill(colours[4], 0, height - 28, width, height)
    return b"P6 %d %d 255\n" % (width, height) + bytes(pixels)


def make_flat(path, width, height):
    picture = path + ".ppm"
    with open(picture, "wb") as file:
        file.write(desktop_picture(width, height))
    run([CONVERT, f"ppm:{picture}", "-colors", str(COLOURS), "-type", "palette", f"pcx:{path}"])
    os.remove(picture)
    check_pcx(path)


def make_empty_program(folder):
    source, program = os.path.join(folder, "empty.c"), os.path.join(folder, "empty")
    with open(source, "w") as file:
        file.write("int main(void) { return 0; }\n")
    run(["cc", "-O2", source, "-o", program])
    return program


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
    # The escape starts every triple (escape, count 3 to 255, colour) and the end marker
    # (escape, 1); every other byte is a literal.
    pixels = bytearray()
    at = 0
    while True:
        if at >= len(stream):
            raise ValueError("the stream ends without the end marker")
        if stream[at] != escape:
            pixels.append(stream[at])
            at += 1
        elif at + 1 < len(stream) and stream[at + 1] == END_BYTE:
            break
        elif at + 2 < len(stream) and stream[at + 1] >= 3:
            pixels += bytes((stream[at + 2],)) * stream[at + 1]
            at += 3
        else:
            raise ValueError("a triple without count and colour")
    if at + 2 != len(stream):
        raise ValueError("bytes follow the end marker")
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


def load_average():
    with open("/proc/loadavg") as load:
        return load.read().split()[0]


def time_rounds(commands, options, folder, label, warnings):
    """The times of every run of every command, over all rounds, and each round's median."""
    times = [[] for _ in commands]
    rounds = [[] for _ in commands]
    for round_number in range(options.rounds):
        export = os.path.join(folder, f"times-{label}-{round_number + 1}.json")
        arguments = [HYPERFINE, "-N", "--style", "none", "--output", "null",
                     "--warmup", str(options.warmup), "--runs", str(options.runs),
                     "--export-json", export]
        for name, command, prepare in commands:
            arguments += ["--prepare", shlex.join(prepare), "--command-name", name,
                          shlex.join(command)]
        warning = run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr
        warnings += [f"{label}: {line.strip()}" for line in warning.decode().splitlines()
                     if line.strip()]
        with open(export) as file:
            for kept, medians, result in zip(times, rounds, json.load(file)["results"]):
                kept += result["times"]
                medians.append(statistics.median(result["times"]))
    return times, rounds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("munk", nargs="+", help="munk programs to time, each [NAME=]PATH")
    parser.add_argument("--sizes", default="1x1,320x200,1280x1024,4096x4096")
    parser.add_argument("--kinds", default="photo,flat")
    parser.add_argument("--runs", type=int, default=10, help="runs of each command a round")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--no-convert", action="store_true", help="leave ImageMagick out")
    parser.add_argument("--dir", help="where the pictures go (default: a temporary folder)")
    options = parser.parse_args()
    builds = []
    for given in options.munk:
        name, _, path = given.rpartition("=")
        builds.append((name or "munk", os.path.abspath(path)))
    folder = options.dir or tempfile.mkdtemp(prefix="munk-peers-")
    os.makedirs(folder, exist_ok=True)
    empty = make_empty_program(folder)
    makers = {"photo": make_photo, "flat": make_flat}

    print(f"Machine: {machine()}")
    for name, path in builds:
        print(f"{name}: {path} (needs {libraries(path)})")
    print(f"hyperfine: {options.rounds} rounds of all commands, each with {options.warmup} "
          f"warm-up runs and {options.runs} runs; medians over all runs, and the lowest and "
          f"highest ratio of one round\n")
    print("| picture | command | median ms | ratio to munk | ratio per round | ms above empty "
          "| peak RSS MiB | load |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    sizes = []
    warnings = []
    for size in options.sizes.split(","):
        width, height = (int(n) for n in size.split("x"))
        for kind in options.kinds.split(","):
            # A picture of one pixel is the same of either kind, and ImageMagick writes a
            # picture of one colour as a PCX of one bit.
            if kind == "flat" and width * height == 1:
                continue
            label = f"{kind} {size}"
            pcx = os.path.join(folder, f"{kind}{size}.pcx")
            vork = os.path.join(folder, f"{kind}{size}.vrk")
            bmp = os.path.join(folder, f"{kind}{size}.bmp")
            makers[kind](pcx, width, height)
            for name, path in builds:
                try:
                    check_conversion(path, pcx, vork)
                except (ValueError, subprocess.CalledProcessError) as error:
                    sys.exit(f"{label}: the VORK file of {name} is wrong: {error}")
            sizes.append((label, os.path.getsize(pcx), os.path.getsize(vork)))

            commands = [("empty program", [empty], ["true"])]
            for name, path in builds:
                commands.append((f"{name} c in.pcx out.vrk (new file)", [path, "c", pcx, vork],
                                 ["rm", "-f", vork]))
            commands.append((f"{builds[0][0]} c in.pcx out.vrk (rewritten)",
                             [builds[0][1], "c", pcx, vork], ["true"]))
            commands.append(("pcxtoppm in.pcx", [PCXTOPPM, pcx], ["true"]))
            if not options.no_convert:
                commands.append(("convert in.pcx bmp3:out.bmp", [CONVERT, pcx, f"bmp3:{bmp}"],
                                 ["rm", "-f", bmp]))
            # The load of a shared machine drifts; rounds of all commands, one after the
            # other, spread it over them alike. The median is taken over the runs of every
            # round.
            load = load_average()
            times, rounds = time_rounds(commands, options, folder, label, warnings)
            medians = [statistics.median(kept) for kept in times]
            for index, ((name, command, _), median) in enumerate(zip(commands, medians)):
                ratios = [a / b for a, b in zip(rounds[index], rounds[1])]
                memory = peak_memory_kib(command)
                print(f"| {label} | `{name}` | {median * 1e3:.2f} | {median / medians[1]:.2f} "
                      f"| {min(ratios):.2f}-{max(ratios):.2f} "
                      f"| {(median - medians[0]) * 1e3:.2f} | {memory / 1024:.1f} | {load} |")
    print("\n| picture | PCX bytes | VORK bytes |")
    print("|---|---:|---:|")
    for label, pcx_bytes, vork_bytes in sizes:
        print(f"| {label} | {pcx_bytes} | {vork_bytes} |")
    print(f"\nLoad average at the end: {load_average()}")
    for warning in warnings:
        print(f"\nhyperfine, {warning}")


if __name__ == "__main__":
    main()
