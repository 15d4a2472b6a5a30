#!/usr/bin/env python3
# Writes the seed corpus of vork_reader_fuzz: inputs of a control byte, in protected mode the
# password's length and bytes, then a VORK file (see fuzz/vork_reader_fuzz.cpp). Some files
# are made byte by byte, the others by the built munk.
#   fuzz/vork_reader_corpus.py MUNK DIR      e.g. build-test/munk fuzz/corpus/vork_reader_fuzz
import os, subprocess, struct, sys, tempfile
munk, out = os.path.abspath(sys.argv[1]), sys.argv[2]
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp()

def vork(w, h, esc, chunks, palette=bytes(768)):
    b = b"VORKV3" + struct.pack("<HH", w, h) + palette + struct.pack("<H", esc)
    for c in chunks:
        b += struct.pack("<H", len(c)) + bytes(c)
    return b

def pcx(pixels, w, h, palette):
    bpl = w + (w & 1)
    hdr = bytearray(128)
    hdr[0], hdr[1], hdr[2], hdr[3] = 10, 5, 1, 8
    struct.pack_into("<HHHH", hdr, 4, 0, 0, w - 1, h - 1)
    hdr[65] = 1
    struct.pack_into("<HH", hdr, 66, bpl, 1)
    body = bytearray()
    for y in range(h):
        row = list(pixels[y * w:(y + 1) * w]) + [0] * (bpl - w)
        x = 0
        while x < bpl:
            v, n = row[x], 1
            while x + n < bpl and n < 63 and row[x + n] == v:
                n += 1
            if n > 1 or v >= 0xC0:
                body.append(0xC0 | n)
            body.append(v)
            x += n
    return bytes(hdr) + bytes(body) + b"\x0c" + bytes(palette)

def convert(pixels, w, h, password=None):
    palette = bytes((i * 37 + c * 91) % 256 for i in range(256) for c in range(3))
    with open(os.path.join(work, "p.pcx"), "wb") as f:
        f.write(pcx(pixels, w, h, palette))
    mode = "p" if password else "c"
    inp = (password + b"\n") if password else b""
    subprocess.run([munk, mode, "p.pcx", "p.vrk"], input=inp, cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    return open(os.path.join(work, "p.vrk"), "rb").read()

def control(protect, password, file, full=None, rows=True):
    c = 1 if protect else 0
    if full is not None:
        c |= 2 | (full << 2)
    if not rows:
        c |= 0x10
    head = bytes([c])
    if protect:
        head += bytes([len(password)]) + password
    return head + file

# The first chunk of a munk file cut down to its last `own` bytes: the harness fills it up
# again with escape + 1, escape + 2, ... which the picture's first pixels must be.
def shrink_first_chunk(file, own):
    length = struct.unpack_from("<H", file, 780)[0]
    assert 31996 <= length <= 31998
    esc = file[778]
    chunk = file[782:782 + length]
    filler = length - own
    assert all(chunk[i] == (esc + 1 + i % 2) % 256 for i in range(filler))
    return file[:780] + struct.pack("<H", own) + chunk[filler:] + file[782 + length:], length - 31996

def save(name, data):
    assert len(data) <= 8192, (name, len(data))
    open(os.path.join(out, name), "wb").write(data)

# Made byte by byte.
save("plain_4x2", control(False, b"", vork(4, 2, 0, [[0, 3, 5, 0, 4, 5, 5, 0, 1]])))
save("plain_300x2_rows", control(False, b"", vork(300, 2, 0, [[0, 255, 7, 0, 44, 7, 0, 255, 7, 0, 45, 7, 7, 0, 1]])))
save("plain_one_pixel", control(False, b"", vork(1, 1, 4, [[9, 4, 1]])))
# The last pixel comes out of a run, with no literal before the end marker: refused.
save("last_pixel_in_run", control(False, b"", vork(3, 1, 0, [[0, 3, 5, 0, 1]])))
ab = bytes(0xD9 if i % 2 == 0 else 0xDA for i in range(766)) + bytes(2)
save("protected_ab_4x2", control(True, b"ab", vork(4, 2, 0, [[0x00, 0x12, 0x05, 0x00, 0x16, 0x05, 0x05, 0x00, 0x16]], ab)))

# Written by munk.
w, h = 40, 30
picture = bytes((1 + (x // 3 + y // 5) % 9) if (x + y) % 11 else (20 + x % 7) for y in range(h) for x in range(w))
plain = convert(picture, w, h)
save("plain_munk_40x30", control(False, b"", plain))
save("plain_munk_40x30_without_rows", control(False, b"", plain, rows=False))
save("protected_munk_40x30", control(True, b"secret", convert(picture, w, h, b"secret")))
long_password = bytes(0x20 + (i * 53) % 0xDF for i in range(126)).replace(b"\x7f", b"~")
save("protected_munk_126_bytes", control(True, long_password, convert(picture, w, h, long_password)))

# A full first chunk, made whole by the harness, then a second chunk.
w = 34000
wide = bytes((1 + i % 2) if i < 31900 else (3 + (i // 9) % 4) for i in range(w))
plain = convert(wide, w, 1)
small, extra = shrink_first_chunk(plain, 200)
save("plain_two_chunks", control(False, b"", small, extra))
locked = convert(wide, w, 1, b"two chunks")
small, extra = shrink_first_chunk(locked, 200)
save("protected_two_chunks", control(True, b"two chunks", small, extra))
save("protected_two_chunks_without_rows", control(True, b"two chunks", small, extra, rows=False))
# A triple split between the full first chunk and the next.
split = vork(31996 + 8, 1, 0, [[3, 4, 3, 4, 0, 5], [7, 8, 9, 0, 1]])
save("split_triple", control(False, b"", split, 0))
