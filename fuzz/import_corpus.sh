#!/bin/sh
# Writes the seeds of import_fuzz into DIR: a small picture in every format and kind vork
# import reads, as ImageMagick, netpbm and Pillow write them, each followed by its control
# byte (see fuzz/import_fuzz.cpp). Pillow is Debian's python3-pil, for /usr/bin/python3.
#   fuzz/import_corpus.sh fuzz/corpus/import_fuzz
set -eu
[ $# -eq 1 ] || { echo "usage: fuzz/import_corpus.sh DIR" >&2; exit 2; }
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

convert -size 16x12 plasma:fractal -seed 7 "$work/rgb.ppm"
convert "$work/rgb.ppm" -alpha set -channel A -fx 'i/w' +channel "$work/rgba.png"
convert "$work/rgb.ppm" "$work/png_rgb.png"
convert "$work/rgb.ppm" -depth 16 "png48:$work/png_16bit.png"
convert "$work/rgb.ppm" -colors 16 "png8:$work/png_palette.png"
convert "$work/rgb.ppm" -colorspace gray -depth 2 "$work/png_grey2.png"
convert "$work/rgb.ppm" -interlace PNG "$work/png_interlaced.png"
cp "$work/rgba.png" "$work/png_alpha.png"
convert "$work/rgb.ppm" -quality 90 "$work/jpeg_baseline.jpg"
convert "$work/rgb.ppm" -interlace Plane "$work/jpeg_progressive.jpg"
convert "$work/rgb.ppm" -colorspace gray "$work/jpeg_grey.jpg"
convert "$work/rgb.ppm" -colorspace CMYK "$work/jpeg_cmyk.jpg"
convert "$work/rgb.ppm" "$work/gif_colours.gif"
convert "$work/rgb.ppm" "$work/bmp_24bit.bmp"
convert "$work/rgba.png" "$work/bmp32_alpha.bmp"
convert "$work/rgb.ppm" -colors 16 "bmp3:$work/bmp_palette.bmp"
convert "$work/rgb.ppm" -compress lzw "$work/tiff_lzw.tif"
convert "$work/rgba.png" "$work/tiff_alpha.tif"
convert "$work/rgb.ppm" "$work/pcx_24bit.pcx"
convert "$work/rgb.ppm" -colors 255 -type palette "$work/pcx_8bit.pcx"
pnmquant 16 "$work/rgb.ppm" 2>/dev/null | ppmtopcx -planes 4 >"$work/pcx_planes.pcx" 2>/dev/null
ppmtopgm "$work/rgb.ppm" | pgmtopbm 2>/dev/null >"$work/pbm_bitmap.pbm"
ppmtopcx "$work/pbm_bitmap.pbm" >"$work/pcx_1bit.pcx" 2>/dev/null
ppmtopgm "$work/rgb.ppm" >"$work/pgm_grey.pgm"
cp "$work/rgb.ppm" "$work/ppm_raw.ppm"
pnmtoplainpnm "$work/rgb.ppm" >"$work/ppm_plain.ppm"
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
image = Image.open(work + "/rgba.png")
image.save(work + "/webp_alpha.webp", lossless=True)
image.convert("RGB").save(work + "/webp_lossy.webp", quality=80)
image.save(work + "/webp_lossy_alpha.webp", quality=70)
exif = Image.Exif()
exif[0x0112] = 6
image.convert("RGB").save(work + "/jpeg_exif6.jpg", exif=exif)
image.convert("RGB").save(work + "/webp_exif6.webp", exif=exif)
image.save(work + "/webp_animated.webp", save_all=True, duration=100,
           append_images=[image.transpose(Image.Transpose.FLIP_LEFT_RIGHT)])
PY
# A header claiming 100000x100000 pixels, and a PNG cut short.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
ihdr = struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)
with open(work + "/png_bomb.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 300)) + chunk(b"IEND", b""))
PY
head -c 300 "$work/png_rgb.png" >"$work/png_truncated.png"

# The damaged files and bombs of vork import's tests, PNG and JPEG turned by EXIF, and a JPEG
# that the DCT shrinks into its box (box 64x48, the control byte's bits 0-1 being 1).
damage() { /usr/bin/python3 "$(dirname "$0")/../tests/e2e/damaged_pictures.py" "$@"; }
for kind in png-short-rows png-cut png-zeros-bomb-small png-at-pixel-limit jpeg-cut-50 \
    jpeg-progressive-cut-50 jpeg-missing-scan pbm-plain-no-pixels ppm-plain-short \
    gif-frame-outside webp-cut webp-chunk-too-long webp-riff-too-long; do
    damage "$kind" "$work/damaged_$(echo "$kind" | tr - _).pic"
done
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
image = Image.open(work + "/rgba.png").convert("RGB")
for orientation, name in ((3, "jpeg_exif3.jpg"), (6, "png_exif6.png")):
    exif = Image.Exif()
    exif[0x0112] = orientation
    image.save(work + "/" + name, exif=exif)
PY
damage jpeg-640x480 "$work/scaled.jpg"
{ cat "$work/scaled.jpg"; printf '\001'; } >"$out/jpeg_scaled_into_box"

# Pictures that a box shrinks as they are decoded (an interlaced PNG, TIFF, PNM, WebP, BMP and
# GIF), the same cut short, and claims past the limit, each with the box that shrinks it: bits
# 0-1 of the control byte, 2 for 7x300 and 3 for 1x1.
boxed() { { cat "$1"; printf "\\$(printf %o "$2")"; } >"$out/$3"; }
convert "$work/rgba.png" -interlace PNG "$work/interlaced-alpha.png"
boxed "$work/interlaced-alpha.png" 3 boxed_png_interlaced_alpha
boxed "$work/png_interlaced.png" 2 boxed_png_interlaced
boxed "$work/tiff_alpha.tif" 3 boxed_tiff_alpha
boxed "$work/tiff_lzw.tif" 2 boxed_tiff_lzw
boxed "$work/ppm_raw.ppm" 3 boxed_ppm_raw
boxed "$work/pgm_grey.pgm" 2 boxed_pgm_grey
pnmtoplainpnm "$work/pgm_grey.pgm" >"$work/pgm-plain.pgm"
boxed "$work/pgm-plain.pgm" 3 boxed_pgm_plain
boxed "$work/webp_lossy.webp" 3 boxed_webp_lossy
boxed "$work/webp_alpha.webp" 2 boxed_webp_alpha
boxed "$work/webp_exif6.webp" 3 boxed_webp_exif6
boxed "$work/bmp_24bit.bmp" 3 boxed_bmp_24bit
boxed "$work/bmp32_alpha.bmp" 2 boxed_bmp32_alpha
boxed "$work/bmp_palette.bmp" 3 boxed_bmp_palette
convert "$work/rgb.ppm" -interlace GIF "$work/gif-interlaced.gif"
convert "$work/rgba.png" -repage 24x20+3+2 "$work/gif-framed.gif"
boxed "$work/gif_colours.gif" 3 boxed_gif_colours
boxed "$work/gif-interlaced.gif" 2 boxed_gif_interlaced
boxed "$work/gif-framed.gif" 3 boxed_gif_framed
head -c 400 "$work/gif_colours.gif" >"$work/gif-cut.gif"
boxed "$work/gif-cut.gif" 3 boxed_damaged_gif_cut
for kind in png-interlaced-short-passes png-interlaced-cut tiff-cut webp-640x480-cut \
    gif-frame-outside bmp-past-pixel-limit pcx-past-pixel-limit gif-past-pixel-limit; do
    damage "$kind" "$work/$kind.pic"
    boxed "$work/$kind.pic" 3 "boxed_damaged_$(echo "$kind" | tr - _)"
done

control=0
for picture in "$work"/*_*.*; do
    name=$(basename "$picture")
    name=${name%.*}
    { cat "$picture"; printf "\\$(printf %o $((control % 256)))"; } >"$out/$name"
    control=$((control + 37))
done
ls "$out" | wc -l
