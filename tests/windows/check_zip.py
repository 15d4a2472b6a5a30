#!/usr/bin/env python3
"""The Windows release archive holds exactly the named files, in one folder of its own name;
README.txt's lines end in CR LF, and munk.exe is a 64-bit Windows program.

usage: check_zip.py ZIP FOLDER FILE...
"""

import struct
import sys
import zipfile

PE_MACHINE_X64 = 0x8664


def main():
    path, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    problems = []
    with zipfile.ZipFile(path) as archive:
        listed = sorted(n for n in archive.namelist() if not n.endswith("/"))
        expected = sorted(folder + "/" + name for name in names)
        if listed != expected:
            problems.append("the archive lists %s, expected %s" % (listed, expected))
        else:
            readme = archive.read(folder + "/README.txt")
            if b"\n" in readme.replace(b"\r\n", b"") or b"\r\n" not in readme:
                problems.append("a line of README.txt ends without CR LF")
            exe = archive.read(folder + "/munk.exe")
            pe = struct.unpack_from("<I", exe, 0x3C)[0] if exe[:2] == b"MZ" else None
            if pe is None or exe[pe:pe + 4] != b"PE\0\0" or \
                    struct.unpack_from("<H", exe, pe + 4)[0] != PE_MACHINE_X64:
                problems.append("munk.exe is no 64-bit Windows program")
    for problem in problems:
        print("FAIL " + problem)
    print("%s: %d files%s" % (path, len(listed), ", as expected" if not problems else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
