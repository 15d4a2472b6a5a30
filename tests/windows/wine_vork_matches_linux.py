#!/usr/bin/env python3
"""Runs vork.exe under Wine and Linux vork on the same VORK files (plain, protected, cut
short, no VORK file at all, missing, a name beyond ASCII) with the same command lines: info, and export to PPM,
PCX and PNG, to files and to standard output, with and without the password. Standard output
and standard error (CR LF taken as LF), exit codes and the files written must be the same;
PPM and PCX byte for byte, PNG pixel for pixel (zlib and libpng compress alike but not to the
same bytes), vork.exe's PNG with the 256-colour palette. An older OUT stays after a refusal.

usage: wine_vork_matches_linux.py MUNK VORK VORK.EXE WINE PNGTOPNM WORK_DIRECTORY
"""

import os
import shutil
import subprocess
import sys

from wine_run import RUN_TIMEOUT, wine_environment
from compare_with_linux import pattern_pcx
from dosbox_run import read_or_none

OLD = b"an older file"
PASSWORD = b"secret\n"
PNG_PALETTE_TYPE = 3

# Name, arguments, standard input, the file written (or None), an older file there before.
# Names differ in more than case: Windows takes P.pcx for P.PCX.
CASES = [
    ("info, plain", ["info", "P.VRK"], b"", None, False),
    ("info, protected without the password", ["info", "S.VRK"], b"", None, False),
    ("info, protected", ["info", "-p", "S.VRK"], PASSWORD, None, False),
    ("info, wrong password", ["info", "-p", "S.VRK"], b"wrong\n", None, False),
    ("info, cut short", ["info", "CUT.VRK"], b"", None, False),
    ("info, no VORK file", ["info", "NOT.VRK"], b"", None, False),
    ("info, missing", ["info", "NOSUCH.VRK"], b"", None, False),
    ("export PPM", ["export", "P.VRK", "OUT.ppm"], b"", "OUT.ppm", False),
    ("export PCX", ["export", "P.VRK", "OUT.pcx"], b"", "OUT.pcx", False),
    ("export PNG", ["export", "P.VRK", "OUT.png"], b"", "OUT.png", False),
    ("export PNG, wide", ["export", "W.VRK", "W.png"], b"", "W.png", False),
    ("export protected PCX", ["export", "-p", "S.VRK", "S.pcx"], PASSWORD, "S.pcx", False),
    ("export PPM onto an older file", ["export", "P.VRK", "OLD.ppm"], b"", "OLD.ppm", True),
    ("export cut short, onto an older file", ["export", "CUT.VRK", "CUT.ppm"], b"", "CUT.ppm",
     True),
    ("export wrong password, onto an older file", ["export", "-p", "S.VRK", "BAD.pcx"],
     b"wrong\n", "BAD.pcx", True),
    ("export PPM to standard output", ["export", "--format", "ppm", "P.VRK", "-"], b"", None,
     False),
    ("export PCX to standard output", ["export", "--format", "pcx", "S.VRK", "-", "-p"],
     PASSWORD, None, False),
    ("export, unknown format", ["export", "P.VRK", "P.gif"], b"", "P.gif", False),
    ("info, non-ASCII name", ["info", "bildä€.vrk"], b"", None, False),
    ("info, non-ASCII name missing", ["info", "fehltä€.vrk"], b"", None, False),
    ("export, non-ASCII names", ["export", "bildä€.vrk", "ausgabeä€.ppm"], b"", "ausgabeä€.ppm",
     False),
    ("version", ["--version"], b"", None, False),
    ("import", ["import", "x.png", "x.vrk"], b"", None, False),
]
LINUX_ONLY = {"import"}  # vork.exe names the page instead

# Exports with something under OUT's pending name (OUT.munk-new) before the run: name, the
# arguments, what is there, whether an older OUT is there, whether the export takes it over.
# Only a killed export's own leftover (empty, or beginning with the format's signature) is
# taken; anything else is refused and left as it was.
PENDING_CASES = [
    ("export PPM onto a killed export's leftover", ["export", "P.VRK", "LEFT.ppm"],
     b"P6\n320 2", True, True),
    ("export PCX, a user's file under the pending name", ["export", "P.VRK", "MINE.pcx"],
     b"the user's notes", True, False),
    ("export PPM, a PCX leftover under the pending name", ["export", "P.VRK", "OTHER.ppm"],
     bytes([0x0A, 0x05, 0x01, 0x08]), False, False),
]


def make_pictures(munk, directory):
    """VORK files written by Linux munk from generated PCX pictures."""
    os.makedirs(directory)
    for name, (width, height) in (("P.PCX", (320, 200)), ("W.PCX", (1024, 768))):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(pattern_pcx(width, height))
    for mode, picture, output, typed in (("c", "P.PCX", "P.VRK", b"\n"),
                                         ("c", "W.PCX", "W.VRK", b"\n"),
                                         ("p", "P.PCX", "S.VRK", b"secret\nsecret\n\n")):
        subprocess.run([munk, mode, picture, output], cwd=directory, input=typed,
                       stdout=subprocess.DEVNULL, check=True, timeout=RUN_TIMEOUT)
    with open(os.path.join(directory, "P.VRK"), "rb") as f:
        plain = f.read()
    with open(os.path.join(directory, "bildä€.vrk"), "wb") as f:
        f.write(plain)
    with open(os.path.join(directory, "CUT.VRK"), "wb") as f:
        f.write(plain[:len(plain) // 2])
    with open(os.path.join(directory, "NOT.VRK"), "wb") as f:
        f.write(b"not a VORK file\n")


def run(command, directory, arguments, stdin, env, tries=1):
    """The exit code, standard output and standard error of one run. vork writes something
    on every failure, so a run that fails with nothing written never started (Wine could not
    start the process, seen about once in four runs of this test); tries > 1 tries it again."""
    for _ in range(tries):
        result = subprocess.run(command + arguments, cwd=directory, input=stdin,
                                capture_output=True, env=env, timeout=RUN_TIMEOUT)
        if result.returncode == 0 or result.stdout or result.stderr:
            break
    return result.returncode, result.stdout, result.stderr


def png_pixels(pngtopnm, path):
    result = subprocess.run([pngtopnm, path], capture_output=True, timeout=RUN_TIMEOUT)
    return result.stdout if result.returncode == 0 else None


def main():
    munk, vork, vork_exe, wine, pngtopnm, work = sys.argv[1:7]
    shutil.rmtree(work, ignore_errors=True)
    linux_dir, wine_dir = os.path.join(work, "linux"), os.path.join(work, "windows")
    make_pictures(munk, linux_dir)
    shutil.copytree(linux_dir, wine_dir)
    failed = 0
    for name, arguments, stdin, written, older in CASES:
        results = {}
        for side, directory, command, env, tries in (
                ("Linux", linux_dir, [vork], None, 1),
                ("Windows", wine_dir, [wine, vork_exe], wine_environment(), 2)):
            if older:
                with open(os.path.join(directory, written), "wb") as f:
                    f.write(OLD)
            code, out, err = run(command, directory, arguments, stdin, env, tries)
            results[side] = (code, out, err,
                             read_or_none(os.path.join(directory, written)) if written else None)
        problems = []
        linux, windows = results["Linux"], results["Windows"]
        if name in LINUX_ONLY:
            if windows[0] != 2 or b"munk.html" not in windows[2]:
                problems.append("vork.exe import: exit %s, %r" % (windows[0], windows[2]))
        else:
            binary_out = "-" in arguments
            w_out = windows[1] if binary_out else windows[1].replace(b"\r\n", b"\n")
            if windows[0] != linux[0]:
                problems.append("exit code %s, Linux %s" % (windows[0], linux[0]))
            if w_out != linux[1]:
                problems.append("standard output differs: %d bytes, Linux %d"
                                % (len(w_out), len(linux[1])))
            if windows[2].replace(b"\r\n", b"\n") != linux[2]:
                problems.append("standard error %r, Linux %r" % (windows[2], linux[2]))
            if written and written.endswith(".png") and linux[3] is not None:
                w_png = os.path.join(wine_dir, written)
                if windows[3] is None or windows[3][25] != PNG_PALETTE_TYPE:
                    problems.append("vork.exe's PNG is missing or has no palette")
                elif png_pixels(pngtopnm, w_png) != png_pixels(pngtopnm,
                                                               os.path.join(linux_dir, written)):
                    problems.append("the PNG files' pixels differ")
            elif windows[3] != linux[3]:
                problems.append("%s differs from Linux's" % written)
            if older and linux[0] != 0 and linux[3] != OLD:
                problems.append("Linux vork did not keep the older file")
        if problems:
            failed += 1
            print("FAIL %s (vork %s)" % (name, " ".join(arguments)))
            for problem in problems:
                print("    " + problem)
        else:
            print("ok   %s (vork %s)" % (name, " ".join(arguments)))
    for name, arguments, planted, older, taken in PENDING_CASES:
        out = arguments[-1]
        pending = out + ".munk-new"
        results = {}
        for side, directory, command, env, tries in (
                ("Linux", linux_dir, [vork], None, 1),
                ("Windows", wine_dir, [wine, vork_exe], wine_environment(), 2)):
            with open(os.path.join(directory, pending), "wb") as f:
                f.write(planted)
            if older:
                with open(os.path.join(directory, out), "wb") as f:
                    f.write(OLD)
            code, _, err = run(command, directory, arguments, b"", env, tries)
            results[side] = (code, err.replace(b"\r\n", b"\n"),
                             read_or_none(os.path.join(directory, out)),
                             read_or_none(os.path.join(directory, pending)))
        code, err, written, left = results["Linux"]
        if taken:
            expected = code == 0 and left is None and written not in (None, OLD)
        else:
            expected = code != 0 and left == planted and written == (OLD if older else None)
        if results["Windows"] != results["Linux"] or not expected:
            failed += 1
            print("FAIL %s (vork %s)" % (name, " ".join(arguments)))
            print("    Windows exit %s %r, Linux exit %s %r; under the pending name %r, "
                  "Linux %r" % (results["Windows"][0], results["Windows"][1], code, err,
                                results["Windows"][3], left))
        else:
            print("ok   %s (vork %s)" % (name, " ".join(arguments)))
    stray = sorted(set(os.listdir(wine_dir)) - set(os.listdir(linux_dir)))
    if stray:
        failed += 1
        print("FAIL files left in the Windows folder: %s" % " ".join(stray))
    print("%d passed, %d failed" % (len(CASES) + len(PENDING_CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
