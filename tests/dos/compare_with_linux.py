#!/usr/bin/env python3
"""Runs MUNK.COM under DOSBox (no window) on a set of pictures and command lines, all in one
DOSBox session, and compares every VORK file, console transcript and exit code byte for byte
with what the Linux build gives for the same case. Transcripts are compared with DOS's CR LF
line ends taken as LF.

usage: compare_with_linux.py MUNK MUNK.COM DOSBOX WORK_DIRECTORY
"""

import os
import shutil
import struct
import subprocess
import sys
import time

from dosbox_run import ERRLEVEL_BAT, dos_lines, read_or_none, run_linux, start_dosbox
from pcx_writer import HEADER_BYTES, make_pcx

DOSBOX_TIMEOUT = 600
OLD_VORK = b"VORKV3old"
TOO_LARGE_LINE = b"The picture is too large for this display!\n"
XMIN_AT, HDPI_AT, NPLANES_AT = 4, 12, 65
PLAIN_INPUT = b"\r\n"
PASSWORD_INPUT = b"secret\r\n\r\n"


def test_palette():
    return bytes(v for i in range(256) for v in ((i * 5) % 256, (i * 11) % 256, 255 - i))


def pattern_value(x, y):
    """Bands of long runs (longer than 255 where the picture is wide enough), short runs,
    single pixels, and pairs and triples, so that every code of the stream occurs."""
    band = (y // 24) % 4
    if band == 0:
        v = (x // 300) * 7 + y // 24
    elif band == 1:
        v = x // (1 + (x + y) % 4) * 3 + y
    elif band == 2:
        v = ((x * 31 + y * 17) ^ (x >> 3)) + y
    else:
        v = (x // 3) * 5 + (x // 2) + y
    v %= 250
    return v + 1 if v >= 3 else v  # colour 3 stays unused: the escape is not simply 0


def pattern_pcx(width, height, **header):
    rows = [bytes(pattern_value(x, y) for x in range(width)) for y in range(height)]
    return make_pcx(width, height, rows, test_palette(), **header)


def all_colours_pcx():
    rows = [bytes(range(y * 32, y * 32 + 32)) for y in range(8)]
    return make_pcx(32, 8, rows, test_palette())


def solid_pcx(width, height, colour):
    rows = [bytes((colour,)) * width] * height
    return make_pcx(width, height, rows, test_palette())


def with_word(data, offset, value):
    return data[:offset] + struct.pack("<H", value) + data[offset + 2:]


def with_byte(data, offset, value):
    return data[:offset] + bytes((value,)) + data[offset + 1:]


def pictures():
    small = pattern_pcx(16, 16)
    return {
        "S320.PCX": pattern_pcx(320, 200),
        "S640.PCX": pattern_pcx(640, 480),
        "S800.PCX": pattern_pcx(800, 600),
        "S1024.PCX": pattern_pcx(1024, 768),
        "S1280.PCX": pattern_pcx(1280, 1024),
        "S333.PCX": pattern_pcx(333, 257),
        "ALLCOL.PCX": all_colours_pcx(),
        "WIDE.PCX": pattern_pcx(1024, 400),
        # 1280 x 1700 bytes are more than DOSBox's 2 MiB card holds, and far less than the
        # Linux build's 16 MiB.
        "TOOBIG.PCX": solid_pcx(1280, 1700, 9),
        "NOTPCX.PCX": bytes((11,)) + small[1:],
        "NOTRLE.PCX": small[:2] + bytes((0,)) + small[3:],
        "NOT256.PCX": small[:3] + bytes((4,)) + small[4:],
        "SHORT.PCX": small[:10],
        "PLANES3.PCX": with_byte(small, NPLANES_AT, 3),
        "PLANES4.PCX": with_byte(small, NPLANES_AT, 4),
        "NOPLANES.PCX": small[:NPLANES_AT],
        # Canvases wider than any scan line the card can hold: from the resolution field, and
        # from Xmax < Xmin.
        "WIDE1.PCX": with_word(small, HDPI_AT, 65529),
        "WIDE2.PCX": with_word(small, HDPI_AT, 65535),
        "WIDE3.PCX": with_word(small, XMIN_AT, 20),
        # A file without its palette, pixel data that ends before the last row, and rows
        # padded beyond one byte.
        "NOPAL.PCX": small[:-769],
        "CUT.PCX": small[:HEADER_BYTES + 40] + small[-769:],
        "PAD.PCX": pattern_pcx(21, 9, bytes_per_line=30),
    }


READ_ONLY = ("S320RO.PCX",)


FROM_FILE, FROM_KEYBOARD, FROM_NUL = "file", "keyboard", "nul"
KEYBOARD_BUFFER_KEYS = 15  # the BIOS keyboard buffer's room


def keys_com(keys):
    """A COM program that puts keys into the BIOS keyboard buffer (INT 16h, AH = 05h) and
    ends. munk takes the character of each key; the scan code is the one of Enter for CR and
    of A for every other key."""
    assert len(keys) <= KEYBOARD_BUFFER_KEYS
    code = b""
    for key in keys:
        scan = 0x1C if key == 0x0D else 0x1E
        code += bytes((0xB4, 0x05, 0xB9, key, scan, 0xCD, 0x16))  # mov ah,5; mov cx,k; int 16h
    return code + bytes((0xB8, 0x00, 0x4C, 0xCD, 0x21))  # mov ax,4C00h; int 21h


class Case:
    """One command line, run alike on both sides. Paths, the arguments after the first, go with
    "/" on Linux and with "\\" on DOS; the DOS transcript names them as the Linux one does
    before the two are compared. The first argument (a mode letter, or "/?") goes as it is."""

    def __init__(self, name, arguments, stdin=PLAIN_INPUT, same_as_linux=True, old=None,
                 source=FROM_FILE):
        self.name = name
        self.arguments = arguments
        self.stdin = stdin
        self.same_as_linux = same_as_linux
        self.old = old  # an older output of the same name, there before the run
        # FROM_FILE: standard input is a file holding stdin, on both sides. FROM_KEYBOARD:
        # stdin goes into the BIOS keyboard buffer before MUNK.COM runs at the console, and
        # Linux reads it from a file. FROM_NUL: DOS's NUL device, Linux's /dev/null.
        self.source = source

    def dos_arguments(self):
        return self.arguments[:1] + [a.replace("/", "\\") for a in self.arguments[1:]]

    def from_dos(self, transcript):
        if transcript is None:
            return None
        transcript = transcript.replace(b"\r\n", b"\n")
        for dos, linux in zip(self.dos_arguments(), self.arguments):
            transcript = transcript.replace(dos.encode(), linux.encode())
        return transcript


def cases():
    table = [
        # The two canvases too wide for the card come first: DOSBox must live through them.
        Case("canvas too wide from the field, 65529", ["c", "WIDE1.PCX", "{out}"]),
        Case("canvas too wide from the field, 65535", ["c", "WIDE2.PCX", "{out}"]),
        Case("canvas too wide from Xmax < Xmin", ["c", "WIDE3.PCX", "{out}"]),
        Case("usage", []),
        Case("usage, -h", ["-h"]),
        Case("usage, --help", ["--help"]),
        Case("usage, /?", ["/?"]),
        Case("version, --version", ["--version"]),
        Case("version, -V", ["-V"]),
        Case("usage, -V with more", ["-V", "S320.PCX"]),
        Case("usage, one word", ["x"]),
        Case("usage, two arguments", ["c", "S320.PCX"]),
        Case("upper-case mode letter", ["C", "S320.PCX", "{out}"]),
        Case("missing file", ["c", "NOSUCH.PCX", "{out}"]),
        Case("device NUL", ["c", "NUL", "{out}"]),
        Case("device CON", ["c", "CON", "{out}"]),
        Case("device AUX", ["c", "AUX", "{out}"]),
        Case("device NUL with an extension", ["c", "NUL.PCX", "{out}"]),
        Case("read-only picture", ["c", "S320RO.PCX", "{out}"]),
        Case("three colour planes", ["c", "PLANES3.PCX", "{out}"]),
        Case("four colour planes", ["c", "PLANES4.PCX", "{out}"]),
        Case("header ends before the plane count", ["c", "NOPLANES.PCX", "{out}"]),
        Case("missing file, protected", ["p", "NOSUCH.PCX", "{out}"], b"x\r\nsecret\r\n"),
        Case("not a PCX file", ["c", "NOTPCX.PCX", "{out}"]),
        Case("not RLE", ["c", "NOTRLE.PCX", "{out}"]),
        Case("not 256 colours", ["c", "NOT256.PCX", "{out}"]),
        Case("header cut short", ["c", "SHORT.PCX", "{out}"]),
        Case("output path not found", ["c", "S320.PCX", "NODIR/{out}"]),
        Case("output is the picture", ["c", "S320.PCX", "S320.PCX"]),
        Case("all 256 colours", ["c", "ALLCOL.PCX", "{out}"]),
        Case("1024x400, wider than 640x400", ["c", "WIDE.PCX", "{out}"]),
        Case("too large for DOSBox's card", ["c", "TOOBIG.PCX", "{out}"], same_as_linux=False),
        Case("no palette", ["c", "NOPAL.PCX", "{out}"]),
        Case("pixels cut short", ["c", "CUT.PCX", "{out}"]),
        Case("rows padded beyond one byte", ["c", "PAD.PCX", "{out}"]),
        # Onto an older output, which only a conversion replaces.
        Case("no palette, onto an older file", ["c", "NOPAL.PCX", "{out}"], old=OLD_VORK),
        Case("pixels cut short, onto an older file", ["c", "CUT.PCX", "{out}"], old=OLD_VORK),
        Case("all 256 colours, onto an older file", ["c", "ALLCOL.PCX", "{out}"], old=OLD_VORK),
        Case("too large, onto an older file", ["c", "TOOBIG.PCX", "{out}"],
             same_as_linux=False, old=OLD_VORK),
        Case("S320 plain, onto an older file", ["c", "S320.PCX", "{out}"], old=OLD_VORK),
        # Keys typed at the picture are shown nowhere, and so never drawn into it.
        Case("keys typed at a 320x200 picture", ["c", "S320.PCX", "{out}"], b"abc\r",
             source=FROM_KEYBOARD),
        Case("a space typed at a 320x200 picture", ["c", "S320.PCX", "{out}"], b" \r",
             source=FROM_KEYBOARD),
        Case("keys typed at a 640x480 picture, protected", ["p", "S640.PCX", "{out}"],
             b"secret\rpass\r", source=FROM_KEYBOARD),
        # The NUL device is the end of input at once.
        Case("standard input from NUL", ["c", "S320.PCX", "{out}"], source=FROM_NUL),
        Case("standard input from NUL, protected", ["p", "S320.PCX", "{out}"],
             source=FROM_NUL),
    ]
    for picture in ("S320", "S640", "S800", "S1024", "S1280", "S333"):
        table.append(Case(picture + " plain", ["c", picture + ".PCX", "{out}"]))
        table.append(Case(picture + " protected", ["p", picture + ".PCX", "{out}"],
                          PASSWORD_INPUT))
    for number, case in enumerate(table, 1):
        case.output = "O%02d.VRK" % number
        case.input = "I%02d.TXT" % number
        case.transcript = "T%02d.TXT" % number
        case.exit_file = "E%02d.TXT" % number
        case.keys_program = "K%02d.COM" % number
        case.arguments = [a.replace("{out}", case.output) for a in case.arguments]
    return table


def prepare(directory, files, table):
    os.makedirs(directory)
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    for name in READ_ONLY:
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(files["S320.PCX"])
        os.chmod(path, 0o444)
    for case in table:
        with open(os.path.join(directory, case.input), "wb") as f:
            f.write(case.stdin)
        if case.source == FROM_KEYBOARD:
            with open(os.path.join(directory, case.keys_program), "wb") as f:
                f.write(keys_com(case.stdin))
        if case.old is not None:
            with open(os.path.join(directory, case.output), "wb") as f:
                f.write(case.old)


def batch_file(table):
    lines = ["@ECHO OFF"]
    for case in table:
        command = " ".join(["MUNK.COM"] + case.dos_arguments())
        if case.source == FROM_KEYBOARD:
            lines.append(case.keys_program)
            lines.append("%s >%s" % (command, case.transcript))
        else:
            source = "NUL" if case.source == FROM_NUL else case.input
            lines.append("%s <%s >%s" % (command, source, case.transcript))
        lines.append("CALL ERRLEVEL.BAT " + case.exit_file)
    return dos_lines(lines)


def compare(case, linux_dir, dos_dir, linux_exit):
    """Returns the list of differences between the two runs of a case."""
    problems = []
    dos_exit_text = read_or_none(os.path.join(dos_dir, case.exit_file))
    dos_exit = int(dos_exit_text) if dos_exit_text else None
    dos_text = read_or_none(os.path.join(dos_dir, case.transcript))
    dos_transcript = case.from_dos(dos_text)
    linux_transcript = read_or_none(os.path.join(linux_dir, case.transcript))
    dos_vork = read_or_none(os.path.join(dos_dir, case.output))
    linux_vork = read_or_none(os.path.join(linux_dir, case.output))

    if case.same_as_linux:
        expected_exit, expected_transcript, expected_vork = \
            linux_exit, linux_transcript, linux_vork
    else:
        # The Linux card holds the picture; DOSBox's refuses it, and the output stays as it was.
        if linux_exit != 0 or linux_vork is None or len(linux_vork) <= 780:
            problems.append("the Linux build did not convert it (exit %s)" % linux_exit)
        banner = b"".join(linux_transcript.splitlines(keepends=True)[:3])
        expected_exit, expected_transcript, expected_vork = 4, banner + TOO_LARGE_LINE, case.old

    if dos_text is not None and b"\n" in dos_text.replace(b"\r\n", b""):
        problems.append("a line of the DOS transcript ends without CR")
    if dos_exit != expected_exit:
        problems.append("exit code %s, expected %s" % (dos_exit, expected_exit))
    if dos_transcript != expected_transcript:
        problems.append("transcript differs:\n--- DOS\n%r\n--- expected\n%r"
                        % (dos_transcript, expected_transcript))
    if dos_vork != expected_vork:
        if dos_vork is None or expected_vork is None:
            problems.append("VORK file %s on DOS, %s expected"
                            % ("absent" if dos_vork is None else "present",
                               "absent" if expected_vork is None else "present"))
        else:
            first = next((i for i, (a, b) in enumerate(zip(dos_vork, expected_vork)) if a != b),
                         min(len(dos_vork), len(expected_vork)))
            problems.append("VORK files differ: %d and %d bytes, first difference at %d"
                            % (len(dos_vork), len(expected_vork), first))
    return problems


def main():
    munk, munk_com, dosbox, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    linux_dir, dos_dir = os.path.join(work, "linux"), os.path.join(work, "dos")
    files, table = pictures(), cases()
    prepare(linux_dir, files, table)
    prepare(dos_dir, files, table)
    shutil.copy(munk_com, os.path.join(dos_dir, "MUNK.COM"))
    shutil.copy(ERRLEVEL_BAT, os.path.join(dos_dir, "ERRLEVEL.BAT"))
    with open(os.path.join(dos_dir, "RUNALL.BAT"), "wb") as f:
        f.write(batch_file(table))

    linux_exits = [run_linux(munk, linux_dir, case.arguments,
                             "/dev/null" if case.source == FROM_NUL else case.input,
                             case.transcript)
                   for case in table]

    started = time.monotonic()
    with open(os.path.join(work, "dosbox.log"), "wb") as log:
        dosbox_process = start_dosbox(dosbox, dos_dir, "RUNALL.BAT", work, log)
        try:
            dosbox_process.wait(timeout=DOSBOX_TIMEOUT)
        except subprocess.TimeoutExpired:
            dosbox_process.kill()
            dosbox_process.wait()
            print("DOSBox did not finish within %d s" % DOSBOX_TIMEOUT)
    print("DOSBox ran %d cases in %.1f s" % (len(table), time.monotonic() - started))

    failed = 0
    for case, linux_exit in zip(table, linux_exits):
        problems = compare(case, linux_dir, dos_dir, linux_exit)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (case.name, " ".join(case.arguments)))
            for problem in problems:
                print("    " + problem)
        else:
            print("ok   %s (%s)" % (case.name, " ".join(case.arguments)))
    # Nothing but what the cases wrote: no pending output is left.
    known = set(files) | set(READ_ONLY) | {"MUNK.COM", "ERRLEVEL.BAT", "RUNALL.BAT"}
    for case in table:
        known |= {case.output, case.input, case.transcript, case.exit_file, case.keys_program}
    stray = sorted(name for name in os.listdir(dos_dir) if name.upper() not in known)
    if stray:
        failed += 1
        print("FAIL files left in the DOS folder: %s" % " ".join(stray))
    print("%d passed, %d failed" % (len(table) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
