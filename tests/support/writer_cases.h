// The writer table of vork import's tests: one known picture of 48x36 pixels in blocks of
// one colour and one alpha, made by real writers nobody here wrote (ImageMagick's convert,
// netpbm and Pillow, Debian's python3-pil) in PNG, JPEG, GIF, BMP, WebP, TIFF, PNM and PCX,
// with and without alpha, and a JPEG whose pixels are stored turned with EXIF orientation 6.
//   WriteSources   src.ppm, src.pam (with alpha), alpha.pgm and turned.ppm in a folder
//   WriterCases    the commands that make each file from them there
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run_munk.h"

inline constexpr uint16_t Width = 48;
inline constexpr uint16_t Height = 36;
inline constexpr uint16_t Block = 6;  // the picture is blocks of one colour and one alpha each

// The colour of a block: every block differs, and so does every corner of the picture.
inline void BlockColour(uint16_t bx, uint16_t by, uint8_t rgb[3]) {
    rgb[0] = uint8_t(20 + bx * 29);
    rgb[1] = uint8_t(240 - by * 33);
    rgb[2] = uint8_t((bx * 53 + by * 71) % 256);
}

inline uint8_t BlockAlpha(uint16_t bx, uint16_t by) {
    constexpr uint8_t Alphas[] = {255, 0, 128, 200, 64, 255, 30, 160};
    return Alphas[(bx + by * 3) % 8];
}

enum class Source : uint8_t { Rgb, Rgba, RgbTurned };
enum class Fidelity : uint8_t { Lossless, Lossy };

struct WriterCase {
    const char* Name;
    Source From;
    Fidelity Kept;
    const char* Command;  // in the test's folder: src.ppm, src.pam, alpha.pgm, turned.ppm -> OUT
    const char* Out;
};

// Pillow writes what it is given; orientation 6 says the stored pixels are to be turned
// clockwise to be seen, so turned.ppm holds the picture turned counter-clockwise.
#define PILLOW "/usr/bin/python3 -c \"from PIL import Image; "
#define PILLOW_RGBA \
    PILLOW "i = Image.open('src.ppm').convert('RGBA'); i.putalpha(Image.open('alpha.pgm')); "

inline const WriterCase WriterCases[] = {
    {"ImageMagickPng", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.png", "out.png"},
    {"ImageMagickPng16Bit", Source::Rgb, Fidelity::Lossless,
     "convert src.ppm -depth 16 png48:out.png", "out.png"},
    {"ImageMagickPngPalette", Source::Rgb, Fidelity::Lossless, "convert src.ppm png8:out.png",
     "out.png"},
    {"ImageMagickPngInterlaced", Source::Rgb, Fidelity::Lossless,
     "convert src.ppm -interlace PNG out.png", "out.png"},
    {"ImageMagickPngAlpha", Source::Rgba, Fidelity::Lossless, "convert src.pam png32:out.png",
     "out.png"},
    {"ImageMagickJpegProgressive", Source::Rgb, Fidelity::Lossy,
     "convert src.ppm -quality 95 -interlace Plane out.jpg", "out.jpg"},
    {"ImageMagickJpegCmyk", Source::Rgb, Fidelity::Lossy,
     "convert src.ppm -colorspace CMYK -quality 95 out.jpg", "out.jpg"},
    {"ImageMagickGif", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.gif", "out.gif"},
    {"ImageMagickBmp", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.bmp", "out.bmp"},
    {"ImageMagickBmpAlpha", Source::Rgba, Fidelity::Lossless, "convert src.pam out.bmp", "out.bmp"},
    {"ImageMagickTiff", Source::Rgb, Fidelity::Lossless, "convert src.ppm -compress lzw out.tif",
     "out.tif"},
    {"ImageMagickTiffAlpha", Source::Rgba, Fidelity::Lossless, "convert src.pam out.tif",
     "out.tif"},
    {"ImageMagickPcx24Bit", Source::Rgb, Fidelity::Lossless, "convert src.ppm out.pcx", "out.pcx"},
    {"NetpbmPpm", Source::Rgb, Fidelity::Lossless, "pnmtoplainpnm src.ppm > out.ppm", "out.ppm"},
    {"NetpbmPng", Source::Rgb, Fidelity::Lossless, "pnmtopng src.ppm > out.png", "out.png"},
    {"NetpbmPngAlpha", Source::Rgba, Fidelity::Lossless,
     "pnmtopng -alpha=alpha.pgm src.ppm > out.png", "out.png"},
    {"NetpbmJpegProgressive", Source::Rgb, Fidelity::Lossy,
     "pnmtojpeg --progressive --quality=95 src.ppm > out.jpg", "out.jpg"},
    {"NetpbmBmp", Source::Rgb, Fidelity::Lossless, "ppmtobmp src.ppm > out.bmp", "out.bmp"},
    {"NetpbmTiff", Source::Rgb, Fidelity::Lossless, "pnmtotiff src.ppm > out.tif", "out.tif"},
    {"NetpbmPcx24Bit", Source::Rgb, Fidelity::Lossless, "ppmtopcx -24bit src.ppm > out.pcx",
     "out.pcx"},
    {"NetpbmPcx8Bit", Source::Rgb, Fidelity::Lossless, "ppmtopcx -8bit src.ppm > out.pcx",
     "out.pcx"},
    {"PillowPngAlpha", Source::Rgba, Fidelity::Lossless, PILLOW_RGBA "i.save('out.png')\"",
     "out.png"},
    {"PillowWebpLossless", Source::Rgba, Fidelity::Lossless,
     PILLOW_RGBA "i.save('out.webp', lossless=True)\"", "out.webp"},
    {"PillowWebpLossy", Source::Rgb, Fidelity::Lossy,
     PILLOW "Image.open('src.ppm').save('out.webp', quality=95)\"", "out.webp"},
    {"PillowJpegExif6", Source::RgbTurned, Fidelity::Lossy,
     PILLOW "e = Image.Exif(); e[0x0112] = 6; Image.open('turned.ppm').save('out.jpg', quality=95, "
            "exif=e)\"",
     "out.jpg"},
    {"PillowGif", Source::Rgb, Fidelity::Lossless, PILLOW "Image.open('src.ppm').save('out.gif')\"",
     "out.gif"},
    {"PillowBmp", Source::Rgb, Fidelity::Lossless, PILLOW "Image.open('src.ppm').save('out.bmp')\"",
     "out.bmp"},
    {"PillowTiff", Source::Rgb, Fidelity::Lossless,
     PILLOW "Image.open('src.ppm').save('out.tif')\"", "out.tif"},
    {"PillowPcx24Bit", Source::Rgb, Fidelity::Lossless,
     PILLOW "Image.open('src.ppm').save('out.pcx')\"", "out.pcx"},
};

inline void PrintTo(const WriterCase& row, std::ostream* out) { *out << row.Name; }

inline Bytes Header(const std::string& text) { return Bytes(text.begin(), text.end()); }

// src.ppm, src.pam (with alpha), alpha.pgm and turned.ppm of the known picture.
inline void WriteSources(const std::string& dir) {
    Bytes ppm = Header("P6\n48 36\n255\n");
    Bytes pam =
        Header("P7\nWIDTH 48\nHEIGHT 36\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    Bytes pgm = Header("P5\n48 36\n255\n");
    for (uint16_t y = 0; y < Height; ++y) {
        for (uint16_t x = 0; x < Width; ++x) {
            uint8_t rgb[3];
            BlockColour(x / Block, y / Block, rgb);
            ppm.insert(ppm.end(), rgb, rgb + 3);
            pam.insert(pam.end(), rgb, rgb + 3);
            pam.push_back(BlockAlpha(x / Block, y / Block));
            pgm.push_back(BlockAlpha(x / Block, y / Block));
        }
    }
    // Turned counter-clockwise, Height columns by Width rows: stored pixel (c, r) is the seen
    // pixel (Width - 1 - r, c), which a clockwise turn puts back.
    Bytes turned = Header("P6\n36 48\n255\n");
    for (uint16_t r = 0; r < Width; ++r) {
        for (uint16_t c = 0; c < Height; ++c) {
            const uint16_t x = uint16_t(Width - 1 - r);
            const uint16_t y = c;
            uint8_t rgb[3];
            BlockColour(x / Block, y / Block, rgb);
            turned.insert(turned.end(), rgb, rgb + 3);
        }
    }
    WriteFileBytes(dir + "/src.ppm", ppm);
    WriteFileBytes(dir + "/src.pam", pam);
    WriteFileBytes(dir + "/alpha.pgm", pgm);
    WriteFileBytes(dir + "/turned.ppm", turned);
}
