#!/usr/bin/env python3
"""Runs munk.exe under Wine with a console and an X display (Xvfb), so that it shows the
picture in its own window while it waits. The window's title is read back, and a screenshot
of it must show the picture scaled by a whole factor, every pixel in its palette colour.
Enter typed into the window converts, with the Linux build's VORK file, transcript and exit
code; Escape, and Alt+F4 (which closes the window), each end a second run with "^C" and 255
and leave the older file of its output's name as it was. vork.exe show then shows the VORK
file written in a window of its own, with the same pixels, until Enter.

usage: wine_window_test.py MUNK MUNK.EXE VORK.EXE WINE WORK_DIRECTORY
"""

import os
import shutil
import subprocess
import sys
import time

from wine_run import TerminalRun, wine_environment
from dosbox_run import read_or_none, run_linux
from window_test import HEIGHT, WIDTH, picture, press, read_ppm, start_xvfb

WAIT_SECONDS = 60
OLD_VORK = b"VORKV3old"
KEYS = "Enter: convert · Ctrl-C: cancel"


def widen(level):
    """A 6-bit DAC level as 8 bits, the level's top bits repeated below."""
    return level << 2 | level >> 4


def expected_colours(rows, palette):
    return [[tuple(widen(v >> 2) for v in palette[rows[y][x] * 3:rows[y][x] * 3 + 3])
             for x in range(WIDTH)] for y in range(HEIGHT)]


def find_window(env, run, program):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline and run.process.poll() is None:
        found = subprocess.run(["xdotool", "search", "--name", "^%s: " % program], env=env,
                               capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    return None


def screen_difference(window, env, expected):
    """None when a screenshot of the window is the picture scaled by a whole factor."""
    shot = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=env,
                          capture_output=True, timeout=30)
    if shot.returncode != 0 or not shot.stdout:
        return "no screenshot"
    width, height, pixels = read_ppm(shot.stdout)
    factor = width // WIDTH
    if factor < 1 or (width, height) != (WIDTH * factor, HEIGHT * factor):
        return "the window is %dx%d, no whole multiple of %dx%d" % (width, height, WIDTH, HEIGHT)
    bad = sum(1 for y in range(height) for x in range(width)
              if pixels[y][x] != expected[y // factor][x // factor])
    return "%d of %d pixels differ (scaled by %d)" % (bad, width * height, factor) if bad else None


def show_and_press(command, directory, env, picture_name, output, key, expected,
                   keys=KEYS):
    """One run in a window, of munk.exe or of vork.exe show: the problems seen and its exit
    code."""
    problems = []
    program = os.path.basename(command[1])[:4]  # munk or vork
    run = TerminalRun(command, directory, output + ".TXT", env)
    window = find_window(env, run, program)
    if window is None:
        run.finish(5)
        return ["no window appeared for %s; on the console: %r" % (picture_name, run.screen)], None
    title = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                           text=True).stdout.strip()
    wanted = "%s: %s %d×%d · %s" % (program, picture_name, WIDTH, HEIGHT, keys)
    if title != wanted:
        problems.append("the window is named %r, expected %r" % (title, wanted))
    deadline, difference = time.monotonic() + WAIT_SECONDS, "no screenshot"
    while time.monotonic() < deadline:
        difference = screen_difference(window, env, expected)
        if difference is None:
            break
        time.sleep(0.5)
    subprocess.run(["import", "-window", window, os.path.join(directory, output + ".png")],
                   env=env, timeout=30)
    if difference is not None:
        problems.append("the window never showed the picture: " + difference)
    else:
        print("the window shows %s in its palette colours; typing %s" % (picture_name, key))
    press(window, key, env)
    code = run.finish(WAIT_SECONDS)
    if code is None:
        problems.append("munk.exe did not end after " + key)
    return problems, code


def main():
    munk, munk_exe, vork_exe, wine, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    wine_dir, linux_dir = os.path.join(work, "windows"), os.path.join(work, "linux")
    os.makedirs(wine_dir)
    os.makedirs(linux_dir)
    pcx, rows, palette = picture()
    names = ("PIC.PCX", "bildä€.pcx")
    for directory in (wine_dir, linux_dir):
        for name in names:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(pcx)
    with open(os.path.join(linux_dir, "ENTER.TXT"), "wb") as f:
        f.write(b"\r\n")
    linux_exit = run_linux(munk, linux_dir, ["c", "PIC.PCX", "OUT.VRK"], "ENTER.TXT", "OUT.VRK.TXT")
    linux_transcript = read_or_none(os.path.join(linux_dir, "OUT.VRK.TXT"))
    banner = b"".join(linux_transcript.splitlines(keepends=True)[:3])
    expected = expected_colours(rows, palette)

    runs = [("PIC.PCX", "OUT.VRK", "Return", linux_exit, linux_transcript,
             read_or_none(os.path.join(linux_dir, "OUT.VRK"))),
            ("bildä€.pcx", "ESC.VRK", "Escape", 255, banner + b"^C\n", OLD_VORK),
            ("PIC.PCX", "CLOSE.VRK", "alt+F4", 255, banner + b"^C\n", OLD_VORK)]
    for _, output, _, _, _, _ in runs[1:]:
        with open(os.path.join(wine_dir, output), "wb") as f:
            f.write(OLD_VORK)

    problems = []
    xvfb, display = start_xvfb(work)
    try:
        env = wine_environment(display)
        for name, output, key, exit_code, transcript, vork in runs:
            seen, code = show_and_press([wine, munk_exe, "c", name, output], wine_dir, env, name,
                                        output, key, expected)
            problems += seen
            if code is not None and code != exit_code:
                problems.append("after %s: exit code %s, expected %d" % (key, code, exit_code))
            text = read_or_none(os.path.join(wine_dir, output + ".TXT")) or b""
            if text.replace(b"\r\n", b"\n") != transcript:
                problems.append("after %s: transcript %r, expected %r" % (key, text, transcript))
            if read_or_none(os.path.join(wine_dir, output)) != vork:
                problems.append("after %s: %s is not the expected file" % (key, output))
        # vork.exe show: the file munk.exe wrote, in a window of the same kind.
        seen, code = show_and_press([wine, vork_exe, "show", "OUT.VRK"], wine_dir, env,
                                    "OUT.VRK", "SHOW", "Return", expected,
                                    "Enter or Escape: close")
        problems += ["vork.exe show: " + p for p in seen]
        if code != 0:
            problems.append("vork.exe show: exit code %s after Return, expected 0" % code)
    finally:
        xvfb.terminate()
        xvfb.wait()
    known = set(names) | {"SHOW.TXT", "SHOW.png"} | {o for _, o, _, _, _, _ in runs} | \
        {o + ".TXT" for _, o, _, _, _, _ in runs} | {o + ".png" for _, o, _, _, _, _ in runs}
    stray = sorted(n for n in os.listdir(wine_dir) if n not in known)
    if stray:
        problems.append("files left in the folder: %s" % " ".join(stray))
    for problem in problems:
        print("FAIL " + problem)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
