#!/usr/bin/env python3
"""Runs munk.exe under Wine on the pictures and command lines of the MUNK.COM comparison, and
more: names with letters beyond ASCII, every refusal again onto an older output of the same
name, Ctrl-C at the password and at the wait for Enter, typed on a console, a second run onto
the output of a first that waits, the null device as the output, and a hidden older output
(which stays hidden). Every VORK
file, transcript and exit code must be the Linux build's, byte for byte, with the Windows
transcripts' CR LF line ends taken as LF; an older output must stay as it was after every run
that does not convert, and no pending file may be left.

usage: wine_matches_linux.py MUNK MUNK.EXE WINE WORK_DIRECTORY
"""

import os
import shutil
import subprocess
import sys
import time

from wine_run import RUN_TIMEOUT, TerminalRun, run_wine, wine_environment
from compare_with_linux import (FROM_KEYBOARD, OLD_VORK, PASSWORD_INPUT, READ_ONLY, Case, cases,
                                pictures, prepare)
from dosbox_run import read_or_none, run_linux

WAIT_SECONDS = 60
NON_ASCII_PICTURE = "bildä€.pcx"


def table():
    rows = cases()
    for case in rows:
        case.same_as_linux = True  # munk.exe has the Linux build's 16 MiB card
    extra = [
        Case("non-ASCII names", ["c", NON_ASCII_PICTURE, "ausgabeä€.vrk"]),
        Case("non-ASCII names, protected", ["p", NON_ASCII_PICTURE, "geschützt€.vrk"],
             PASSWORD_INPUT),
        Case("non-ASCII name missing", ["c", "fehltä€.pcx", "{out}"]),
        Case("non-ASCII folder missing", ["c", NON_ASCII_PICTURE, "ordnerä/{out}"]),
        Case("non-ASCII names, onto an older file", ["c", NON_ASCII_PICTURE, "älter€.vrk"],
             old=OLD_VORK),
    ]
    for number, case in enumerate(extra, len(rows) + 1):
        number_outputs(case, number)
    return rows + extra


def number_outputs(case, number):
    if not getattr(case, "output", None) or "{out}" in " ".join(case.arguments):
        case.output = "O%02d.VRK" % number
    case.input = "I%02d.TXT" % number
    case.transcript = "T%02d.TXT" % number
    case.exit_file = "E%02d.TXT" % number
    case.arguments = [a.replace("{out}", case.output) for a in case.arguments]
    # An output named in the arguments, when it is not the numbered one.
    if len(case.arguments) == 3 and case.output not in case.arguments[2]:
        case.output = case.arguments[2]


def refusals_onto_older_files(rows, linux_dir, linux_exits):
    """Every case that wrote no output on Linux, again with an older file of its output's name
    there before the run."""
    again = []
    for case, code in zip(rows, linux_exits):
        if len(case.arguments) != 3 or case.old is not None:
            continue
        output = case.arguments[2]
        if output == case.arguments[1] or "/" in output:
            continue  # the picture itself, or a folder that does not exist
        if read_or_none(os.path.join(linux_dir, output)) is not None:
            continue
        copy = Case(case.name + ", onto an older file", list(case.arguments), case.stdin,
                    old=OLD_VORK)
        copy.arguments[2] = "K" + output
        again.append(copy)
    for number, case in enumerate(again, len(rows) + 1):
        case.output = case.arguments[2]
        case.input = "I%02d.TXT" % number
        case.transcript = "T%02d.TXT" % number
        case.exit_file = "E%02d.TXT" % number
    return again


def compare(case, linux_dir, wine_dir, linux_exit, wine_exit):
    problems = []
    wine_text = read_or_none(os.path.join(wine_dir, case.transcript))
    linux_text = read_or_none(os.path.join(linux_dir, case.transcript))
    if wine_text is not None and b"\n" in wine_text.replace(b"\r\n", b""):
        problems.append("a line of the Windows transcript ends without CR")
    # Paths go with "\\" on Windows; the transcript names them as the Linux one does.
    wine_transcript = case.from_dos(wine_text)
    if wine_exit != linux_exit:
        problems.append("exit code %s, Linux %s" % (wine_exit, linux_exit))
    if wine_transcript != linux_text:
        problems.append("transcript differs:\n--- Windows\n%r\n--- Linux\n%r"
                        % (wine_transcript, linux_text))
    wine_vork = read_or_none(os.path.join(wine_dir, case.output))
    linux_vork = read_or_none(os.path.join(linux_dir, case.output))
    if wine_vork != linux_vork:
        problems.append("VORK file %s: %s bytes on Windows, %s on Linux"
                        % (case.output, None if wine_vork is None else len(wine_vork),
                           None if linux_vork is None else len(linux_vork)))
    if case.old is not None and linux_exit != 0 and linux_vork != case.old:
        problems.append("the Linux build did not keep the older file")
    return problems


def interrupted_runs(munk, munk_exe, wine, linux_dir, wine_dir):
    """Ctrl-C typed on the console: at the wait for Enter, and at the password prompt, each
    onto an older output. Both builds must end with "^C" and 255 and keep the older file."""
    problems = []
    runs = [("Ctrl-C at the wait", "c", b"", b"no preview", "BRKWAIT.VRK"),
            ("Ctrl-C at the password", "p", b"sec", b"Password: ", "BRKPASS.VRK")]
    for name, mode, typed, cue, output in runs:
        codes = {}
        for side, directory, command in (
                ("Linux", linux_dir, [munk]),
                ("Windows", wine_dir, [wine, munk_exe])):
            with open(os.path.join(directory, output), "wb") as f:
                f.write(OLD_VORK)
            env = wine_environment()
            run = TerminalRun(command + [mode, "S320.PCX", output], directory,
                              output + ".TXT", env)
            where = "screen" if cue == b"no preview" else "transcript"
            if not run.wait_for(cue, WAIT_SECONDS, where):
                problems.append("%s, %s: the run never reached %r" % (name, side, cue))
            if typed:
                run.type(typed)
                time.sleep(0.5)
            run.interrupt()
            codes[side] = run.finish(WAIT_SECONDS)
            kept = read_or_none(os.path.join(directory, output))
            if kept != OLD_VORK:
                problems.append("%s, %s: the older file is not kept" % (name, side))
        texts = {side: read_or_none(os.path.join(d, output + ".TXT"))
                 for side, d in (("Linux", linux_dir), ("Windows", wine_dir))}
        windows_text = (texts["Windows"] or b"").replace(b"\r\n", b"\n")
        if codes["Linux"] != 255 or codes["Windows"] != 255:
            problems.append("%s: exit codes %s on Linux, %s on Windows, 255 expected"
                            % (name, codes["Linux"], codes["Windows"]))
        if not (texts["Linux"] or b"").endswith(b"^C\n") or windows_text != texts["Linux"]:
            problems.append("%s: transcripts differ:\n--- Windows\n%r\n--- Linux\n%r"
                            % (name, windows_text, texts["Linux"]))
        print("%s %s" % ("FAIL" if problems else "ok  ", name))
    return problems, [o for _, _, _, _, o in runs]


def second_runs(munk, munk_exe, wine, linux_dir, wine_dir):
    """A second run onto the output of a first one that waits for Enter is refused, with and
    without an older file of that name; the older file stays, and the first run still ends
    with "^C" at Ctrl-C."""
    problems, outputs = [], []
    for name, old in (("a second run onto a new output", None),
                      ("a second run onto an older output", OLD_VORK)):
        output = "BUSYNEW.VRK" if old is None else "BUSYOLD.VRK"
        outputs += [output, output + ".TXT", output + ".2.TXT", output + ".IN"]
        seen = {}
        for side, directory, command in (
                ("Linux", linux_dir, [munk]),
                ("Windows", wine_dir, [wine, munk_exe])):
            if old is not None:
                with open(os.path.join(directory, output), "wb") as f:
                    f.write(old)
            with open(os.path.join(directory, output + ".IN"), "wb") as f:
                f.write(b"\r\n")
            first = TerminalRun(command + ["c", "S320.PCX", output], directory, output + ".TXT",
                                wine_environment())
            if not first.wait_for(b"no preview", WAIT_SECONDS):
                problems.append("%s, %s: the first run never waited" % (name, side))
            arguments = ["c", "S333.PCX", output]
            if side == "Linux":
                code = run_linux(munk, directory, arguments, output + ".IN", output + ".2.TXT")
            else:
                code = run_wine(wine, munk_exe, directory, arguments, output + ".IN",
                                output + ".2.TXT")
            first.interrupt()
            first_code = first.finish(WAIT_SECONDS)
            text = (read_or_none(os.path.join(directory, output + ".2.TXT")) or b"")
            seen[side] = (code, text.replace(b"\r\n", b"\n"), first_code,
                          read_or_none(os.path.join(directory, output)))
        if seen["Windows"] != seen["Linux"] or b"Cannot create" not in seen["Linux"][1] or \
                seen["Linux"][2] != 255 or seen["Linux"][3] != old:
            problems.append("%s: Windows %r, Linux %r" % (name, seen["Windows"], seen["Linux"]))
        print("%s %s" % ("FAIL" if problems else "ok  ", name))
    return problems, outputs


def attributes_of(wine, directory, name):
    """The attribute letters that cmd's attrib shows for a file."""
    shown = subprocess.run([wine, "cmd", "/c", "attrib", name], cwd=directory,
                           capture_output=True, env=wine_environment(), timeout=RUN_TIMEOUT)
    return shown.stdout.split(b":")[0][:-1].replace(b" ", b"").decode("ascii", "replace")


def device_and_attributes(munk, munk_exe, wine, linux_dir, wine_dir):
    """The null device as the output (NUL on Windows, /dev/null on Linux) is written directly,
    with the same transcript; a hidden older output is replaced by the conversion and stays
    hidden."""
    problems, files = [], ["NULL.IN", "NULL.TXT", "HIDDEN.VRK", "HIDDEN.TXT"]
    for directory in (linux_dir, wine_dir):
        with open(os.path.join(directory, "NULL.IN"), "wb") as f:
            f.write(b"\r\n")
        with open(os.path.join(directory, "HIDDEN.VRK"), "wb") as f:
            f.write(OLD_VORK)
    linux = run_linux(munk, linux_dir, ["c", "S320.PCX", "/dev/null"], "NULL.IN", "NULL.TXT")
    windows = run_wine(wine, munk_exe, wine_dir, ["c", "S320.PCX", "NUL"], "NULL.IN",
                       "NULL.TXT")
    texts = [read_or_none(os.path.join(d, "NULL.TXT")) or b"" for d in (linux_dir, wine_dir)]
    if (linux, texts[0]) != (windows, texts[1].replace(b"\r\n", b"\n")) or \
            b"Length of VORK-File 0" not in texts[0]:
        problems.append("the null device: Windows %s %r, Linux %s %r"
                        % (windows, texts[1], linux, texts[0]))
    subprocess.run([wine, "cmd", "/c", "attrib", "+h", "HIDDEN.VRK"], cwd=wine_dir,
                   capture_output=True, env=wine_environment(), timeout=RUN_TIMEOUT)
    before = attributes_of(wine, wine_dir, "HIDDEN.VRK")
    linux = run_linux(munk, linux_dir, ["c", "S320.PCX", "HIDDEN.VRK"], "NULL.IN", "HIDDEN.TXT")
    windows = run_wine(wine, munk_exe, wine_dir, ["c", "S320.PCX", "HIDDEN.VRK"], "NULL.IN",
                       "HIDDEN.TXT")
    after = attributes_of(wine, wine_dir, "HIDDEN.VRK")
    vorks = [read_or_none(os.path.join(d, "HIDDEN.VRK")) for d in (linux_dir, wine_dir)]
    if "H" not in before or "H" not in after or windows != linux or vorks[0] != vorks[1] or \
            vorks[0] == OLD_VORK:
        problems.append("a hidden older output: attributes %r before, %r after, exit %s "
                        "(Linux %s), %s" % (before, after, windows, linux,
                                            "same file" if vorks[0] == vorks[1] else "files differ"))
    print("%s the null device as the output, and a hidden older output"
          % ("FAIL" if problems else "ok  "))
    return problems, files


# What is under the pending name before a run, whether an older output is there, and whether
# the run may take the pending name over: only a killed run's own leftover is taken; anything
# else is refused with "Cannot create" and left as it was.
PENDING_SUFFIX = ".munk-new"
PENDING_ROWS = [
    ("an empty leftover under the pending name", b"", False, True),
    ("a killed run's leftover under the pending name", b"VORKV3 cut short", True, True),
    ("a user's file under the pending name", b"the user's notes", False, False),
    ("a user's file under the pending name, onto an older file", b"the user's notes", True,
     False),
    ("a folder under the pending name", None, True, False),
]


def pending_name_rules(munk, munk_exe, wine, linux_dir, wine_dir):
    """Each row of PENDING_ROWS through both builds: the same exit code, transcript and
    output, and under the pending name the leftover gone or the user's thing as it was."""
    problems, files = [], []
    for number, (name, planted, older, taken) in enumerate(PENDING_ROWS, 1):
        output = "LEFT%d.VRK" % number
        pending = output + PENDING_SUFFIX
        files += [output, output + ".IN", output + ".TXT", pending]
        seen = {}
        for side, directory in (("Linux", linux_dir), ("Windows", wine_dir)):
            with open(os.path.join(directory, output + ".IN"), "wb") as f:
                f.write(b"\r\n")
            if older:
                with open(os.path.join(directory, output), "wb") as f:
                    f.write(OLD_VORK)
            if planted is None:
                os.mkdir(os.path.join(directory, pending))
            else:
                with open(os.path.join(directory, pending), "wb") as f:
                    f.write(planted)
            arguments = ["c", "S320.PCX", output]
            if side == "Linux":
                code = run_linux(munk, directory, arguments, output + ".IN", output + ".TXT")
            else:
                code = run_wine(wine, munk_exe, directory, arguments, output + ".IN",
                                output + ".TXT")
            text = read_or_none(os.path.join(directory, output + ".TXT")) or b""
            left = os.path.join(directory, pending)
            under = "folder" if os.path.isdir(left) else read_or_none(left)
            seen[side] = (code, text.replace(b"\r\n", b"\n"),
                          read_or_none(os.path.join(directory, output)), under)
        code, text, vork, under = seen["Linux"]
        if taken:
            expected = code == 0 and under is None and vork not in (None, OLD_VORK)
        else:
            expected = code != 0 and b"Cannot create" in text and \
                vork == (OLD_VORK if older else None) and \
                under == ("folder" if planted is None else planted)
        if seen["Windows"] != seen["Linux"] or not expected:
            problems.append("%s: Windows %r, Linux %r"
                            % (name, seen["Windows"][:2] + seen["Windows"][3:],
                               seen["Linux"][:2] + seen["Linux"][3:]))
        print("%s %s" % ("FAIL" if problems else "ok  ", name))
    return problems, files


def main():
    munk, munk_exe, wine, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    linux_dir, wine_dir = os.path.join(work, "linux"), os.path.join(work, "windows")
    files = pictures()
    files[NON_ASCII_PICTURE] = files["S333.PCX"]
    rows = table()
    prepare(linux_dir, files, rows)
    linux_exits = [run_linux(munk, linux_dir, c.arguments, c.input, c.transcript) for c in rows]
    again = refusals_onto_older_files(rows, linux_dir, linux_exits)
    for case in again:
        with open(os.path.join(linux_dir, case.input), "wb") as f:
            f.write(case.stdin)
        with open(os.path.join(linux_dir, case.output), "wb") as f:
            f.write(case.old)
    linux_exits += [run_linux(munk, linux_dir, c.arguments, c.input, c.transcript) for c in again]
    rows += again

    prepare(wine_dir, files, rows)
    started = time.monotonic()
    failed = 0
    for case, linux_exit in zip(rows, linux_exits):
        wine_exit = run_wine(wine, munk_exe, wine_dir, case.dos_arguments(), case.input,
                             case.transcript)
        problems = compare(case, linux_dir, wine_dir, linux_exit, wine_exit)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (case.name, " ".join(case.arguments)))
            for problem in problems:
                print("    " + problem)
        else:
            print("ok   %s (%s)" % (case.name, " ".join(case.arguments)))
    print("Wine ran %d cases in %.1f s" % (len(rows), time.monotonic() - started))

    problems, outputs = interrupted_runs(munk, munk_exe, wine, linux_dir, wine_dir)
    for problem in problems:
        print("    " + problem)
    failed += 1 if problems else 0

    busy_problems, busy_files = second_runs(munk, munk_exe, wine, linux_dir, wine_dir)
    for problem in busy_problems:
        print("    " + problem)
    failed += 1 if busy_problems else 0

    device_problems, device_files = device_and_attributes(munk, munk_exe, wine, linux_dir,
                                                         wine_dir)
    for problem in device_problems:
        print("    " + problem)
    failed += 1 if device_problems else 0

    pending_problems, pending_files = pending_name_rules(munk, munk_exe, wine, linux_dir,
                                                         wine_dir)
    for problem in pending_problems:
        print("    " + problem)
    failed += 1 if pending_problems else 0

    # Nothing but what the runs wrote: no pending output is left.
    known = set(files) | set(READ_ONLY)
    for case in rows:
        known |= {case.output, case.input, case.transcript}
        # The DOS table's program that types the keys; munk.exe reads them from case.input.
        if case.source == FROM_KEYBOARD:
            known.add(case.keys_program)
    for output in outputs:
        known |= {output, output + ".TXT"}
    known |= set(busy_files) | set(device_files) | set(pending_files)
    stray = sorted(name for name in os.listdir(wine_dir) if name not in known)
    if stray:
        failed += 1
        print("FAIL files left in the Windows folder: %s" % " ".join(stray))
    print("%d passed, %d failed" % (len(rows) + len(outputs) + 4 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
