#!/usr/bin/env python3
"""Converts the same random PCX files with two builds of munk and compares all they give.

usage: compare_builds.py OLD_MUNK NEW_MUNK [--files 400] [--seed 1] [--jobs 8] [--dir DIR]

Every file is converted by both builds in mode c and in mode p (the password and the Enter
come from standard input), and the exit codes, the transcripts and the VORK files (or their
absence) must agree byte for byte. The files are random but reproducible from the seed:
sizes from 1x1 to 4096x4096, odd and wide widths, BytesPerLine equal to the width, one or
more bytes longer, or shorter; pixel data coded row by row or as one stream whose runs cross
row ends; flat, banded, noisy and photo-like pictures, some using all 256 colours; palettes
present or missing; widened canvases (HDpi, VDpi); files cut short anywhere. A difference
is printed with the file kept in DIR, and the script ends with status 1.
"""

import argparse
import concurrent.futures
import os
import random
import struct
import subprocess
import sys
import tempfile

HEADER_BYTES = 128
RUN_FLAG = 0xC0
MAX_COUNT = 63
PALETTE_MARKER = 12
PASSWORD_INPUT = b"secret\n\n"
PLAIN_INPUT = b"\n"
TIMEOUT = 120


def encode_stream(data, rng):
    """PCX run-length codes for data, with runs of random length up to 63 (some of count
    0 and some single pixels coded as runs of 1)."""
    out = bytearray()
    i = 0
    while i < len(data):
        value = data[i]
        run = 1
        limit = rng.choice((MAX_COUNT, MAX_COUNT, 2, 7))
        while i + run < len(data) and run < limit and data[i + run] == value:
            run += 1
        if rng.random() < 0.002:
            out.append(RUN_FLAG)  # a run of count 0 paints nothing
        if run > 1 or value & RUN_FLAG == RUN_FLAG or rng.random() < 0.01:
            out += bytes((RUN_FLAG | run, value))
        else:
            out.append(value)
        i += run
    return out


def pixel_rows(rng, width, height, kind):
    colours = rng.choice((2, 5, 40, 200, 255, 256))
    if kind == "flat":
        base = rng.randrange(colours)
        return [bytes([base]) * width for _ in range(height)]
    if kind == "noise":
        return [bytes(rng.randrange(colours) for _ in range(width)) for _ in range(height)]
    if kind == "bands":
        rows = []
        for y in range(height):
            step = rng.choice((1, 2, 3, 4, 254, 255, 256, 300))
            rows.append(bytes(((x // step) * 7 + y) % colours for x in range(width)))
        return rows
    # photo-like: a slowly changing value with small noise, as a quantised picture has
    rows = []
    for y in range(height):
        row = bytearray(width)
        value = (y * 3) % colours
        for x in range(width):
            if rng.random() < 0.4:
                value = (value + rng.choice((-1, 1, 2))) % colours
            row[x] = value
        rows.append(bytes(row))
    return rows


def make_case(rng, index):
    roll = rng.random()
    if roll < 0.05:
        width, height = 1, rng.choice((1, 2, 5))
    elif roll < 0.55:
        width, height = rng.randrange(1, 200), rng.randrange(1, 120)
    elif roll < 0.85:
        width, height = rng.randrange(200, 1400), rng.randrange(1, 500)
    elif roll < 0.97:
        width, height = rng.choice((2047, 2048, 3001, 4095, 4096, 5000)), rng.randrange(1, 64)
    else:
        width, height = rng.choice((1280, 2048, 4096)), rng.choice((1024, 2048, 4096))
    kind = rng.choice(("flat", "noise", "bands", "photo"))
    if width * height > 2_000_000 and kind in ("noise", "photo"):
        kind = "bands"
    padding = rng.choice((0, 0, width & 1, 1, 2, 5, -1 if width > 1 else 0))
    bytes_per_line = max(0, width + padding)
    rows = pixel_rows(rng, width, height, kind)
    stored = [row + bytes(rng.randrange(256) for _ in range(max(0, padding)))
              for row in rows]
    if padding < 0:
        stored = [row[:bytes_per_line] for row in stored]
    if rng.random() < 0.5:
        body = bytearray()
        for row in stored:
            body += encode_stream(row, rng)
    else:
        body = encode_stream(b"".join(stored), rng)  # runs cross row ends
    hdpi = vdpi = 0
    if rng.random() < 0.1:
        hdpi, vdpi = rng.choice(((width + 64, 0), (0, height + 30), (width + 3, height + 7)))
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1, height - 1, hdpi, vdpi)
    header += bytes(48) + bytes((0, 1)) + struct.pack("<HH", bytes_per_line, 1)
    header += bytes(HEADER_BYTES - len(header))
    palette = bytes(rng.randrange(256) for _ in range(768))
    trailer = b"" if rng.random() < 0.1 else bytes((PALETTE_MARKER,)) + palette
    data = header + bytes(body) + trailer
    if rng.random() < 0.12:
        data = data[:rng.randrange(1, len(data))]  # cut short anywhere, even in the header
    name = f"case{index:04d}_{width}x{height}_{kind}.pcx"
    return name, data


def convert(munk, mode, pcx, vork):
    if os.path.exists(vork):
        os.remove(vork)
    feed = PASSWORD_INPUT if mode == "p" else PLAIN_INPUT
    result = subprocess.run([munk, mode, pcx, vork], input=feed, capture_output=True,
                            timeout=TIMEOUT)
    output = None
    if os.path.exists(vork):
        with open(vork, "rb") as file:
            output = file.read()
        os.remove(vork)
    return result.returncode, result.stdout, result.stderr, output


def compare(old, new, folder, name):
    pcx = os.path.join(folder, name)
    differences = []
    codes = []
    for mode in ("c", "p"):
        vork = {build: os.path.join(folder, f"{name}.{mode}.{build}.vrk")
                for build in ("old", "new")}
        before = convert(old, mode, pcx, vork["old"])
        after = convert(new, mode, pcx, vork["new"])
        codes.append(before[0])
        # The transcript names the output file, which differs only by the build's suffix.
        fields = ("exit code", "transcript", "error output", "VORK file")
        for field, a, b in zip(fields, before, after):
            if field in ("transcript", "error output"):
                a = a.replace(vork["old"].encode(), b"OUT")
                b = b.replace(vork["new"].encode(), b"OUT")
            if a != b:
                differences.append(f"{name} mode {mode}: the {field} differs")
    return differences, codes[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--dir", help="where the files go (default: a temporary folder)")
    options = parser.parse_args()
    old, new = os.path.abspath(options.old), os.path.abspath(options.new)
    folder = options.dir or tempfile.mkdtemp(prefix="munk-builds-")
    os.makedirs(folder, exist_ok=True)

    rng = random.Random(options.seed)
    names = []
    for index in range(options.files):
        name, data = make_case(rng, index)
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
        names.append(name)

    differences = []
    codes = {}
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = {pool.submit(compare, old, new, folder, name): name for name in names}
        for future in concurrent.futures.as_completed(futures):
            found, code = future.result()
            differences += found
            codes[code] = codes.get(code, 0) + 1
    for line in sorted(differences):
        print(line)
    summary = ", ".join(f"{count} exit {code}" for code, count in sorted(codes.items()))
    print(f"{len(names)} files in {folder}, each in modes c and p: {summary} (mode c, old "
          f"build); {len(differences)} differences")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
