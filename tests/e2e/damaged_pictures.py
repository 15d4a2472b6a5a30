#!/usr/bin/python3
"""Writes one picture of vork import's damage and bomb table: damaged_pictures.py KIND OUT.

Files that end early or lack data their header promises, streams far longer than their
picture, sizes at each limit and one past it, and a GIF frame outside its screen."""
import io
import struct
import sys
import zlib

from PIL import Image


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, idat, colour_type=2, interlace=0):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def rgb_rows(width, height):
    return b"".join(b"\0" + bytes((x * 7 + y) % 256 for x in range(width * 3)) for y in range(height))


# Adam7: each pass's first column and row, and its steps across and down.
PASSES = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2))


def interlaced_grey_rows(width, height):
    """The filtered rows of every pass of a grey picture whose level is x // 32."""
    rows = []
    for left, top, across, down in PASSES:
        columns = range(left, width, across)
        if len(columns) == 0:
            continue
        row = b"\0" + bytes(x // 32 % 256 for x in columns)
        rows.append(row * len(range(top, height, down)))
    return b"".join(rows)


def interlaced_grey(width, height, share=1.0):
    rows = interlaced_grey_rows(width, height)
    return png(width, height, zlib.compress(cut(rows, share), 1), colour_type=0, interlace=1)


def cut(data, share):
    return data[:int(len(data) * share)]


def zeros_stream(mebibytes):
    packer = zlib.compressobj(9)
    block = bytes(1 << 20)
    return b"".join(packer.compress(block) for _ in range(mebibytes)) + packer.flush()


def photo(width, height):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 3) % 256, (y * 5) % 256, (x + y) % 256)
                   for y in range(height) for x in range(width)])
    return image


def jpeg(progressive, width=320, height=240):
    out = io.BytesIO()
    photo(width, height).save(out, "JPEG", quality=90, progressive=progressive)
    return out.getvalue()


def cut_jpeg(progressive, share):
    whole = jpeg(progressive)
    return cut(whole, share) + b"\xff\xd9"


def jpeg_without_last_scan():
    """A progressive JPEG ending cleanly before its last scan: libjpeg says nothing."""
    whole = jpeg(True)
    return whole[:whole.rfind(b"\xff\xda")] + b"\xff\xd9"


def saved(fmt, share, **options):
    out = io.BytesIO()
    photo(320, 240).save(out, fmt, **options)
    return cut(out.getvalue(), share)


def gif_frame_outside():
    screen = struct.pack("<6sHHBBB", b"GIF89a", 100, 100, 0, 0, 0)
    frame = b"\x2c" + struct.pack("<HHHHB", 34252, 0, 100, 192, 0)
    return screen + frame + b"\x02\x02\x44\x01\x00\x3b"


def gradient(width, height):
    return Image.linear_gradient("L").resize((width, height))


def large(fmt, width, height, share=1.0, **options):
    out = io.BytesIO()
    gradient(width, height).save(out, fmt, **options)
    return cut(out.getvalue(), share)


def webp_cut_inside(width, height):
    """A lossy WebP cut halfway through the partitions after its first, its RIFF and VP8 chunk
    sizes saying that it ends there: its header and first partition are whole, its pixels not."""
    data = large("WEBP", width, height, quality=80)
    tag = int.from_bytes(data[20:23], "little")
    first_end = 20 + 10 + (tag >> 5)  # the chunk's header, the frame tag and the frame header
    data = bytearray(data[:first_end + (len(data) - first_end) // 2])
    data[4:8] = struct.pack("<I", len(data) - 8)
    data[16:20] = struct.pack("<I", len(data) - 20)
    return bytes(data)


def webp_chunk_too_long():
    """A WebP whose EXIF chunk, after the pixels, says it is longer than the file."""
    out = io.BytesIO()
    exif = Image.Exif()
    exif[0x0112] = 6
    gradient(64, 48).save(out, "WEBP", quality=80, exif=exif)
    data = bytearray(out.getvalue())
    at = data.rfind(b"EXIF")
    data[at + 4:at + 8] = struct.pack("<I", int.from_bytes(data[at + 4:at + 8], "little") + 1000)
    return bytes(data)


def webp_riff_too_long():
    """A WebP whose RIFF header says the file goes on past its end."""
    out = io.BytesIO()
    gradient(64, 48).save(out, "WEBP", quality=80)
    data = bytearray(out.getvalue())
    data[4:8] = struct.pack("<I", len(data) + 100)
    return bytes(data)


def bmp_header(width, height, bits=24, coding=0):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, coding, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(info), 0, 0, 54) + info


def pcx_header(width, height):
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72)
    return header + bytes(128 - len(header))


def large_jpeg(width, height):
    out = io.BytesIO()
    Image.linear_gradient("L").resize((width, height)).convert("RGB").save(out, "JPEG", quality=85)
    return out.getvalue()


KINDS = {
    "png-short-rows": lambda: png(200, 150, zlib.compress(rgb_rows(200, 135))),
    "png-cut": lambda: cut(png(200, 150, zlib.compress(rgb_rows(200, 150))), 0.6),
    "png-zeros-bomb": lambda: png(64, 64, zeros_stream(256), colour_type=0),
    "png-zeros-bomb-small": lambda: png(64, 64, zeros_stream(4), colour_type=0),
    "png-at-pixel-limit": lambda: png(4096, 4096, zlib.compress(b""), colour_type=0),
    "png-past-pixel-limit": lambda: png(4097, 4096, zlib.compress(b""), colour_type=0),
    "png-past-side-limit": lambda: png(65536, 1, zlib.compress(b""), colour_type=0),
    "jpeg-cut-10": lambda: cut_jpeg(False, 0.1),
    "jpeg-cut-50": lambda: cut_jpeg(False, 0.5),
    "jpeg-cut-90": lambda: cut_jpeg(False, 0.9),
    "jpeg-progressive-cut-50": lambda: cut_jpeg(True, 0.5),
    "jpeg-missing-scan": jpeg_without_last_scan,
    "jpeg-without-end": lambda: jpeg(False)[:-2],
    "jpeg-8192x4096": lambda: large_jpeg(8192, 4096),
    "jpeg-640x480": lambda: large_jpeg(640, 480),
    "png-8192x4096": lambda: png(8192, 4096, zlib.compress(
        (b"\0" + bytes(x // 32 for x in range(8192))) * 4096, 1), colour_type=0),
    "png-interlaced-8192x4096": lambda: interlaced_grey(8192, 4096),
    "png-interlaced-short-passes": lambda: interlaced_grey(600, 400, 0.9),
    "png-interlaced-cut": lambda: cut(interlaced_grey(600, 400), 0.6),
    "pbm-plain-no-pixels": lambda: b"P1\n4096 4096\n1\n",
    "ppm-plain-short": lambda: b"P3\n64 64\n255\n" + b"255 0 0\n" * 2000,
    "ppm-raw-short": lambda: b"P6\n64 64\n255\n" + bytes(64 * 63 * 3),
    "pgm-past-pixel-limit": lambda: b"P5\n4097 4096\n255\n",
    "pgm-4097x4096": lambda: b"P5\n4097 4096\n255\n" + gradient(4097, 4096).tobytes(),
    "tiff-4097x4096": lambda: large("TIFF", 4097, 4096),
    "tiff-4097x4096-cut": lambda: large("TIFF", 4097, 4096, 0.6),
    "webp-4097x4096": lambda: large("WEBP", 4097, 4096, quality=80),
    "webp-4097x4096-cut": lambda: webp_cut_inside(4097, 4096),
    "webp-640x480-cut": lambda: webp_cut_inside(640, 480),
    "webp-chunk-too-long": webp_chunk_too_long,
    "webp-riff-too-long": webp_riff_too_long,
    "bmp-past-pixel-limit": lambda: bmp_header(4097, -4096),
    "bmp-rle-past-pixel-limit": lambda: bmp_header(4097, 4096, 8, 1) + bytes(1024),
    "gif-4097x4096": lambda: large("GIF", 4097, 4096),
    "gif-4097x4096-cut": lambda: large("GIF", 4097, 4096, 0.6),
    "bmp-4097x4096": lambda: large("BMP", 4097, 4096),
    "bmp-4097x4096-cut": lambda: large("BMP", 4097, 4096, 0.6),
    "pcx-past-pixel-limit": lambda: pcx_header(4097, 4096),
    "gif-past-pixel-limit": lambda: struct.pack("<6sHHBBB", b"GIF89a", 4097, 4096, 0, 0, 0) + b"\x3b",
    "gif-frame-outside": gif_frame_outside,
    "tiff-cut": lambda: saved("TIFF", 0.6),
    "webp-cut": lambda: saved("WEBP", 0.6, quality=90),
}

if __name__ == "__main__":
    with open(sys.argv[2], "wb") as out:
        out.write(KINDS[sys.argv[1]]())
