"""Running munk.exe under Wine for the Windows tests: the prefix and the debug channels come
from the environment (WINEPREFIX, WINEDEBUG, set by the tests' fixture), names are UTF-8, and
there is no display unless a test gives one."""

import os
import pty
import select
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))

RUN_TIMEOUT = 120


def wine_environment(display=None):
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LC_ALL"] = "C.UTF-8"
    env.setdefault("WINEDEBUG", "-all")
    if display is not None:
        env["DISPLAY"] = display
    return env


def run_wine(wine, munk_exe, directory, arguments, stdin_name, transcript_name):
    """Runs munk.exe in directory with standard input and output redirected to files, as a
    batch file would; returns its exit code.
    munk.exe writes its banner before anything else, so a run that fails with nothing written
    never started: Wine could not start the process (seen once under heavy load). Such a run
    is tried once more; a program that really writes nothing fails the second time too."""
    transcript = os.path.join(directory, transcript_name)
    for attempt in range(2):
        with open(os.path.join(directory, stdin_name), "rb") as stdin, \
                open(transcript, "wb") as stdout:
            code = subprocess.run([wine, munk_exe] + arguments, cwd=directory, stdin=stdin,
                                  stdout=stdout, stderr=subprocess.DEVNULL,
                                  env=wine_environment(), timeout=RUN_TIMEOUT).returncode
        if code == 0 or os.path.getsize(transcript) > 0:
            break
    return code


class TerminalRun:
    """A program with a terminal as its standard input (a console under Wine) and its standard
    output in a file; what it shows on the terminal is collected in screen."""

    def __init__(self, command, directory, transcript_name, env):
        self.master, slave = pty.openpty()
        self.transcript = os.path.join(directory, transcript_name)
        with open(self.transcript, "wb") as stdout:
            self.process = subprocess.Popen(command, cwd=directory, stdin=slave, stdout=stdout,
                                            stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        self.screen = b""

    def read(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.screen += os.read(self.master, 4096)
                except OSError:
                    return

    def wait_for(self, text, seconds, where="screen"):
        """True once text is on the terminal (or in the transcript)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            self.read(0.1)
            if where == "screen" and text in self.screen:
                return True
            if where == "transcript":
                with open(self.transcript, "rb") as f:
                    if text in f.read():
                        return True
        return False

    def type(self, keys):
        os.write(self.master, keys)

    def interrupt(self):
        """Ctrl-C: Wine hands SIGINT to the program as the console's CTRL_C_EVENT."""
        os.kill(self.process.pid, signal.SIGINT)

    def finish(self, seconds):
        try:
            code = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self.read(0.2)
        os.close(self.master)
        return code
