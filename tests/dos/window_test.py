#!/usr/bin/env python3
"""Runs MUNK.COM in a real DOSBox window under Xvfb with the keyboard as its input. While it
waits for Enter, a screenshot of the window must show the picture in its palette colours;
Enter typed into the window must then let the conversion finish, with the same VORK file,
transcript and exit code as the Linux build gives. A second run is ended at the same wait
by a break.

usage: window_test.py MUNK MUNK.COM DOSBOX WORK_DIRECTORY
"""

import os
import shutil
import subprocess
import sys
import time

from dosbox_run import ERRLEVEL_BAT, dos_lines, read_or_none, run_linux, start_dosbox
from pcx_writer import make_pcx

WIDTH, HEIGHT = 320, 200          # shown in mode 100h, 640 x 400
SCREEN_WIDTH, SCREEN_HEIGHT = 640, 400
LEVEL_TOLERANCE = 4               # DOSBox widens the DAC's 6-bit levels to 8 bits its own way
WAIT_FOR_PICTURE = 60
WAIT_FOR_END = 60
DOSBOX_STARTS = 3


OLD_VORK = b"VORKV3old"  # an older output, there before the run that Ctrl-C ends

def picture():
    """Bands of eight colours, each with its own clearly different palette entry."""
    palette = bytearray(768)
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
               (255, 0, 255), (255, 255, 255), (128, 64, 32)]
    for index, rgb in enumerate(colours, 1):
        palette[index * 3:index * 3 + 3] = bytes(rgb)
    rows = [bytes(1 + (x // 40 + y // 25) % len(colours) for x in range(WIDTH))
            for y in range(HEIGHT)]
    return make_pcx(WIDTH, HEIGHT, rows, bytes(palette)), rows, palette


def expected_screen(rows, palette):
    """The 640 x 400 screen as 8-bit RGB: the picture at the top left, colour 0 elsewhere."""
    def level(v):
        return (v >> 2) * 255 // 63  # the 6-bit DAC level, widened
    def rgb(index):
        return tuple(level(v) for v in palette[index * 3:index * 3 + 3])
    background = rgb(0)
    return [[rgb(rows[y][x]) if x < WIDTH and y < HEIGHT else background
             for x in range(SCREEN_WIDTH)] for y in range(SCREEN_HEIGHT)]


def read_ppm(data):
    """Width, height and rows of RGB triples of a binary PPM (P6, maxval 255)."""
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    width, height = int(fields[1]), int(fields[2])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    pixels = data[position:position + width * height * 3]
    return width, height, [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])
                            for x in range(width)] for y in range(height)]


def screenshot(window, display_env):
    result = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                            env=display_env,
                            capture_output=True, timeout=30)
    return read_ppm(result.stdout) if result.returncode == 0 and result.stdout else None


def mismatches(shot, expected):
    width, height, rows = shot
    if (width, height) != (SCREEN_WIDTH, SCREEN_HEIGHT):
        return "window is %dx%d, expected %dx%d" % (width, height, SCREEN_WIDTH, SCREEN_HEIGHT)
    bad = sum(1 for y in range(height) for x in range(width)
              if any(abs(a - b) > LEVEL_TOLERANCE for a, b in zip(rows[y][x], expected[y][x])))
    return "%d pixels differ" % bad if bad else None


def start_xvfb(work):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "wb"))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    display = ":" + number
    # The server names its display before every client can connect; wait until one can.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        answer = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                env=dict(os.environ, DISPLAY=display))
        if answer.returncode == 0:
            break
        time.sleep(0.1)
    return xvfb, display


def find_window(display_env, deadline, dosbox_process):
    while time.monotonic() < deadline and dosbox_process.poll() is None:
        result = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=display_env,
                                capture_output=True, text=True)
        if result.returncode == 0 and result.stdout.split():
            return result.stdout.split()[0]
        time.sleep(0.2)
    return None


def wait_for_picture(window, expected, display_env, seconds):
    """None once a screenshot of the window shows the expected screen, else what differed."""
    deadline, last = time.monotonic() + seconds, "no screenshot"
    while time.monotonic() < deadline:
        shot = screenshot(window, display_env)
        last = mismatches(shot, expected) if shot else "no screenshot"
        if last is None:
            return None
        time.sleep(0.5)
    return last


def wait_for_file(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            time.sleep(0.5)  # the batch file writes it in one go; let the write finish
            return True
        time.sleep(0.2)
    return False


def press(window, key, display_env):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=display_env,
                   check=True, timeout=30)


def drive_window(dosbox, dos_dir, work, display, expected):
    """Types Enter at the first run's wait and Ctrl-C, DOS's other break key, at the
    second's, each once the window shows the picture. Returns the problems seen."""
    display_env = dict(os.environ, DISPLAY=display)
    # Now and then, on a busy machine, DOSBox cannot reach a display server that other
    # clients reach; it then ends before running anything, and starting it again is safe.
    for attempt in range(DOSBOX_STARTS):
        with open(os.path.join(work, "dosbox.log"), "wb") as log:
            dosbox_process = start_dosbox(dosbox, dos_dir, "SHOW.BAT", work, log, display)
        window = find_window(display_env, time.monotonic() + WAIT_FOR_PICTURE, dosbox_process)
        if window is not None or dosbox_process.poll() is None:
            break
        with open(os.path.join(work, "dosbox.log"), "rb") as f:
            if b"Couldn't open X11 display" not in f.read():
                break
    try:
        if window is None:
            with open(os.path.join(work, "dosbox.log"), "rb") as f:
                said = f.read().decode("latin-1").strip().splitlines()[-8:]
            return ["no DOSBox window appeared; DOSBox %s, its last lines: %s"
                    % ("running" if dosbox_process.poll() is None
                       else "ended with %d" % dosbox_process.returncode, " | ".join(said))]
        for key, exit_file, shot in (("Return", "E.TXT", "waiting.png"),
                                     ("ctrl+c", "EB.TXT", "before_break.png")):
            difference = wait_for_picture(window, expected, display_env, WAIT_FOR_PICTURE)
            subprocess.run(["import", "-window", window, os.path.join(work, shot)],
                           env=display_env, timeout=30)
            if difference is not None:
                return ["the window never showed the picture: " + difference]
            if os.path.exists(os.path.join(dos_dir, exit_file)):
                return ["MUNK.COM ended before %s was typed" % key]
            print("the window shows the picture in its palette colours; typing " + key)
            press(window, key, display_env)
            if not wait_for_file(os.path.join(dos_dir, exit_file), WAIT_FOR_END):
                return ["MUNK.COM did not end after " + key]
        dosbox_process.wait(timeout=WAIT_FOR_END)
        return []
    finally:
        if dosbox_process.poll() is None:
            dosbox_process.kill()
            dosbox_process.wait()


def compare_runs(dos_dir, linux_dir, linux_exit):
    """The run ended by Enter must match the Linux build; the one ended by a break stops at
    the wait with "^C" and exit code 255, and leaves the older file of its output's name as it
    was, with nothing else beside it."""
    problems = []
    linux_transcript = read_or_none(os.path.join(linux_dir, "T.TXT"))
    linux_vork = read_or_none(os.path.join(linux_dir, "OUT.VRK"))
    banner = b"".join(linux_transcript.splitlines(keepends=True)[:3])
    for what, suffix, exit_code, transcript, vork in (
            ("Enter", "", linux_exit, linux_transcript, linux_vork),
            ("Ctrl-C", "B", 255, banner + b"^C\n", OLD_VORK)):
        dos_exit = read_or_none(os.path.join(dos_dir, "E%s.TXT" % suffix))
        if dos_exit is None or int(dos_exit) != exit_code:
            problems.append("after %s: exit code %r, expected %d" % (what, dos_exit, exit_code))
        dos_transcript = read_or_none(os.path.join(dos_dir, "T%s.TXT" % suffix))
        if dos_transcript is None or dos_transcript.replace(b"\r\n", b"\n") != transcript:
            problems.append("after %s: transcript %r, expected %r"
                            % (what, dos_transcript, transcript))
        output = "OUT.VRK" if suffix == "" else "BRK.VRK"
        if read_or_none(os.path.join(dos_dir, output)) != vork:
            problems.append("after %s: the VORK file differs from the expected one" % what)
    known = {"PIC.PCX", "MUNK.COM", "ERRLEVEL.BAT", "SHOW.BAT", "OUT.VRK", "BRK.VRK", "T.TXT",
             "E.TXT", "TB.TXT", "EB.TXT"}
    stray = sorted(name for name in os.listdir(dos_dir) if name.upper() not in known)
    if stray:
        problems.append("files left in the DOS folder: %s" % " ".join(stray))
    return problems


def main():
    munk, munk_com, dosbox, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    dos_dir, linux_dir = os.path.join(work, "dos"), os.path.join(work, "linux")
    os.makedirs(dos_dir)
    os.makedirs(linux_dir)
    pcx, rows, palette = picture()
    for directory in (dos_dir, linux_dir):
        with open(os.path.join(directory, "PIC.PCX"), "wb") as f:
            f.write(pcx)
    with open(os.path.join(linux_dir, "ENTER.TXT"), "wb") as f:
        f.write(b"\r\n")
    with open(os.path.join(dos_dir, "BRK.VRK"), "wb") as f:
        f.write(OLD_VORK)
    shutil.copy(munk_com, os.path.join(dos_dir, "MUNK.COM"))
    shutil.copy(ERRLEVEL_BAT, os.path.join(dos_dir, "ERRLEVEL.BAT"))
    with open(os.path.join(dos_dir, "SHOW.BAT"), "wb") as f:
        f.write(dos_lines(["@ECHO OFF",
                           "MUNK.COM c PIC.PCX OUT.VRK >T.TXT", "CALL ERRLEVEL.BAT E.TXT",
                           "MUNK.COM c PIC.PCX BRK.VRK >TB.TXT", "CALL ERRLEVEL.BAT EB.TXT"]))
    linux_exit = run_linux(munk, linux_dir, ["c", "PIC.PCX", "OUT.VRK"], "ENTER.TXT", "T.TXT")

    xvfb, display = start_xvfb(work)
    try:
        problems = drive_window(dosbox, dos_dir, work, display, expected_screen(rows, palette))
        if problems and xvfb.poll() is not None:
            problems.append("Xvfb on %s ended with %d" % (display, xvfb.returncode))
    finally:
        xvfb.terminate()
        xvfb.wait()
    if not problems:
        problems = compare_runs(dos_dir, linux_dir, linux_exit)
    for problem in problems:
        print("FAIL " + problem)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
