#!/usr/bin/env python3
"""Times MUNK.COM under DOSBox on a 640x480 photo-like picture, at given cycles settings.

usage: dosbox_timing.py MUNK [NAME=]MUNK.COM... [--cycles "fixed 3000,fixed 20000,auto"]
                        [--runs 3] [--dosbox /usr/bin/dosbox] [--dir DIR]

ImageMagick writes the picture (plasma:fractal reduced to 255 colours, as an 8-bit PCX). Each
MUNK.COM converts it --runs times in one DOSBox session without a window, for each cycles
setting. The time is DOSBox's own: a small program, TICKS.COM, assembled here with binutils,
reads the BIOS tick count (18.2 ticks a second) before and after each run. With fixed cycles
that clock counts emulated instructions, so the figures do not depend on how busy the host
is; with max they follow the host. Every VORK file must equal the one the Linux build MUNK
writes for the same picture.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dos"))
from dosbox_run import CONFIG, dos_lines, dosbox_environment  # noqa: E402

CONVERT = "/usr/bin/convert"  # ImageMagick itself, never a wrapper on the PATH
WIDTH, HEIGHT = 640, 480
TICKS_PER_SECOND = 1193182 / 65536  # the PIT's input clock over the BIOS tick's divisor
DOSBOX_TIMEOUT = 3600

# Prints the BIOS tick count since midnight (INT 1Ah, AH = 00h) in decimal.
TICKS_SOURCE = r"""
    .code16
    .globl _start
_start:
    mov     $0x00, %ah
    int     $0x1A
    movzwl  %cx, %eax
    shll    $16, %eax
    movw    %dx, %ax
    movl    $10, %ebx
    xorw    %cx, %cx
1:  xorl    %edx, %edx
    divl    %ebx
    pushw   %dx
    incw    %cx
    testl   %eax, %eax
    jnz     1b
2:  popw    %dx
    addb    $'0', %dl
    movb    $0x02, %ah
    int     $0x21
    loop    2b
    movw    $0x4C00, %ax
    int     $0x21
"""


def build_ticks(folder):
    source, target = os.path.join(folder, "ticks.S"), os.path.join(folder, "TICKS.COM")
    with open(source, "w") as file:
        file.write(TICKS_SOURCE)
    subprocess.run(["as", "--32", source, "-o", source + ".o"], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "-e", "_start", "--oformat",
                    "binary", "-o", target, source + ".o"], check=True)
    return target


def dosbox_config(folder, cycles):
    """The tests' configuration with the cycles setting replaced."""
    with open(CONFIG) as file:
        lines = [f"cycles={cycles}" if line.startswith("cycles=") else line.rstrip("\n")
                 for line in file]
    path = os.path.join(folder, "timing.conf")
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")
    return path


def time_session(dosbox, munk_com, pcx, reference, cycles, runs, folder):
    """Seconds of DOSBox's clock for each run."""
    drive = os.path.join(folder, "drive")
    shutil.rmtree(drive, ignore_errors=True)
    os.makedirs(drive)
    shutil.copy(munk_com, os.path.join(drive, "MUNK.COM"))
    shutil.copy(pcx, os.path.join(drive, "PLASMA.PCX"))
    shutil.copy(build_ticks(folder), drive)
    with open(os.path.join(drive, "ENTER.TXT"), "wb") as file:
        file.write(b"\r\n")
    lines = ["@ECHO OFF", "TICKS >T00.TXT"]
    for run in range(1, runs + 1):
        lines.append(f"MUNK.COM c PLASMA.PCX O{run:02d}.VRK <ENTER.TXT >R{run:02d}.TXT")
        lines.append(f"TICKS >T{run:02d}.TXT")
    with open(os.path.join(drive, "TIMING.BAT"), "wb") as file:
        file.write(dos_lines(lines))

    command = [dosbox, "-conf", dosbox_config(folder, cycles), "-c", f'mount c "{drive}"',
               "-c", "c:", "-c", "call TIMING.BAT", "-c", "exit"]
    with open(os.path.join(folder, "dosbox.log"), "wb") as log:
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                       env=dosbox_environment(folder, None), timeout=DOSBOX_TIMEOUT, check=True)

    ticks = []
    for run in range(runs + 1):
        with open(os.path.join(drive, f"T{run:02d}.TXT")) as file:
            ticks.append(int(file.read().strip()))
    for run in range(1, runs + 1):
        with open(os.path.join(drive, f"O{run:02d}.VRK"), "rb") as file:
            if file.read() != reference:
                sys.exit(f"{munk_com}, cycles={cycles}: run {run} wrote another VORK file")
    return [(after - before) / TICKS_PER_SECOND for before, after in zip(ticks, ticks[1:])]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("munk", help="the Linux build, for the expected VORK file")
    parser.add_argument("programs", nargs="+", help="MUNK.COM files, each as NAME=PATH or PATH")
    parser.add_argument("--cycles", default="fixed 3000,fixed 20000,auto")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dosbox", default="/usr/bin/dosbox")
    parser.add_argument("--dir", help="work folder (default: a temporary one)")
    options = parser.parse_args()
    folder = options.dir or tempfile.mkdtemp(prefix="munk-dosbox-")
    os.makedirs(folder, exist_ok=True)

    pcx = os.path.join(folder, "plasma.pcx")
    subprocess.run([CONVERT, "-seed", "1", "-size", f"{WIDTH}x{HEIGHT}", "plasma:fractal",
                    "-colors", "255", "-type", "palette", f"pcx:{pcx}"], check=True)
    vork = os.path.join(folder, "plasma.vrk")
    subprocess.run([os.path.abspath(options.munk), "c", pcx, vork], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(vork, "rb") as file:
        reference = file.read()

    print(f"MUNK.COM in DOSBox, {WIDTH}x{HEIGHT} plasma picture, {options.runs} runs each; "
          "seconds of DOSBox's clock (median, and every run)\n")
    settings = options.cycles.split(",")
    print("| MUNK.COM | bytes | " + " | ".join(f"cycles={c}" for c in settings) + " |")
    print("|---|---:|" + "---:|" * len(settings))
    for program in options.programs:
        name, _, path = program.rpartition("=")
        cells = []
        for cycles in settings:
            times = time_session(options.dosbox, path, pcx, reference, cycles, options.runs,
                                 folder)
            cells.append(f"{statistics.median(times):.2f} ("
                         + ", ".join(f"{t:.2f}" for t in times) + ")")
        print(f"| {name or path} | {os.path.getsize(path)} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
