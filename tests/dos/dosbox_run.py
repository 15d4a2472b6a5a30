"""Running DOSBox for the MUNK.COM tests: one session on a directory mounted as C:, which
runs one batch file and then ends."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.join(HERE, "dosbox.conf")
ERRLEVEL_BAT = os.path.join(HERE, "ERRLEVEL.BAT")


def dos_lines(lines):
    """A batch file's text: DOS line ends."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def dosbox_command(dosbox, drive, batch):
    return [dosbox, "-conf", CONFIG,
            "-c", 'mount c "%s"' % drive, "-c", "c:", "-c", "call " + batch, "-c", "exit"]


def dosbox_environment(home, display):
    env = dict(os.environ)
    env["HOME"] = home  # DOSBox keeps its own files under $HOME/.dosbox
    env["SDL_AUDIODRIVER"] = "dummy"
    if display is None:
        env["SDL_VIDEODRIVER"] = "dummy"
    else:
        env["DISPLAY"] = display
    return env


def start_dosbox(dosbox, drive, batch, home, log, display=None):
    """Starts DOSBox in a window on display, or with no window at all."""
    return subprocess.Popen(dosbox_command(dosbox, drive, batch), stdin=subprocess.DEVNULL,
                            stdout=log, stderr=subprocess.STDOUT,
                            env=dosbox_environment(home, display))


def run_linux(munk, directory, arguments, stdin_name, transcript_name):
    """Runs the Linux build in directory, as the batch file runs MUNK.COM; returns its exit
    code."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with open(os.path.join(directory, stdin_name), "rb") as stdin, \
            open(os.path.join(directory, transcript_name), "wb") as stdout:
        return subprocess.run([munk] + arguments, cwd=directory, stdin=stdin, stdout=stdout,
                              stderr=subprocess.DEVNULL, env=env, timeout=300).returncode


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None
