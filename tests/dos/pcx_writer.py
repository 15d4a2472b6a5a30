"""Writes 8-bit run-length encoded PCX pictures for the MUNK.COM tests.

Each scan line is coded on its own: a run of 2 to 63 equal bytes, or one byte with both top
bits set, is a count byte C0h + n followed by the byte; any other byte stands for itself.
The 256-colour palette follows the pixels, after the marker byte 12.
"""

import struct

HEADER_BYTES = 128
MAX_RUN = 63
RUN_FLAG = 0xC0
PALETTE_MARKER = 12


def encode_line(line):
    out = bytearray()
    i = 0
    while i < len(line):
        value = line[i]
        run = 1
        while i + run < len(line) and run < MAX_RUN and line[i + run] == value:
            run += 1
        if run > 1 or value & RUN_FLAG == RUN_FLAG:
            out += bytes((RUN_FLAG | run, value))
        else:
            out.append(value)
        i += run
    return bytes(out)


def make_pcx(width, height, rows, palette, hdpi=0, vdpi=0, manufacturer=10, encoding=1,
             bits_per_pixel=8, bytes_per_line=None):
    """rows: height byte strings of width pixels each; palette: 768 bytes of 8-bit levels,
    or None for a file without the palette trailer."""
    if bytes_per_line is None:
        bytes_per_line = width + (width & 1)  # PCX scan lines have an even length
    header = struct.pack("<BBBBHHHHHH", manufacturer, 5, encoding, bits_per_pixel,
                         0, 0, width - 1, height - 1, hdpi, vdpi)
    header += bytes(48) + bytes((0, 1)) + struct.pack("<HH", bytes_per_line, 1)
    header += bytes(HEADER_BYTES - len(header))
    body = bytearray()
    padding = bytes(bytes_per_line - width)
    for row in rows:
        body += encode_line(bytes(row) + padding)
    trailer = b"" if palette is None else bytes((PALETTE_MARKER,)) + bytes(palette)
    return header + bytes(body) + trailer
