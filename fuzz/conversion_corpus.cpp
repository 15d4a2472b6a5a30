// Writes the seed corpus of conversion_fuzz into a directory: the tests' small PCX files,
// each with the keys typed and the control byte that conversion_fuzz.cpp reads, so that the
// fuzzer starts from every outcome of a run: conversions in both modes, canvases larger than
// the picture and wider than the display, odd widths with padding, runs across rows and
// across the decoder's reads, rows padded further, pixels cut short, all 256 colours, each
// refusal of the header and of the display.
//   conversion_corpus DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "pcx/pcx.h"
#include "tests/support/pcx_builder.h"

namespace {

// Grey ramp: colour i has the levels 4i, 4i + 1, 4i + 2 before the shift to 6 bits.
Bytes Ramp() {
    Bytes levels(768);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i / 3 * 4 + i % 3);
    return levels;
}

Bytes Filled(uint16_t width, uint16_t height, uint8_t colour) {
    return Bytes(size_t(width) * height, colour);
}

Bytes Stripes(uint16_t width, uint16_t height) {
    Bytes pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / width % 7 + i % width / 50);
    return pixels;
}

// A converted run types keys and ends with the control byte: bit 0 for protected mode, then
// the number of keys.
Bytes Seed(Bytes pcx, const std::string& keys, bool protect) {
    pcx.insert(pcx.end(), keys.begin(), keys.end());
    pcx.push_back(uint8_t(keys.size() << 1 | (protect ? 1 : 0)));
    return pcx;
}

Bytes WithWord(Bytes file, size_t offset, uint16_t value) {
    SetPcxWord(file, offset, value);
    return file;
}

Bytes WithByte(Bytes file, size_t offset, uint8_t value) {
    file[offset] = value;
    return file;
}

struct SeedFile {
    const char* Name;
    Bytes Contents;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: conversion_corpus DIR\n");
        return 2;
    }
    const Bytes small = MakePicturePcx(Filled(4, 2, 5), 4, 2, Ramp());
    Bytes allColours(256);
    for (size_t i = 0; i < allColours.size(); ++i) allColours[i] = uint8_t(i);
    // Runs of 5 in rows of 2: each crosses two row ends; the last one the picture's end.
    const Bytes crossing = MakePcx(2, 4, 2, {0xC5, 3, 0xC5, 4}, Ramp());
    // The count of a run is the last byte of the decoder's first read of 2048 bytes, its
    // colour the first of the next.
    Bytes split;
    for (size_t i = 0; i < 2047; ++i) split.push_back(uint8_t(i % 100));
    split.insert(split.end(), {0xC5, 7});
    split.insert(split.end(), 600, 3);

    const SeedFile seeds[] = {
        {"plain_4x2", Seed(small, "\r", false)},
        {"protected_4x2", Seed(small, "pw\r\r", true)},
        {"protected_retry_and_editing", Seed(small,
                                             "a\rse\x08\x7f"
                                             "cret\r\n\r\n",
                                             true)},
        {"protected_input_ends", Seed(small, "x\r", true)},
        {"row_of_300", Seed(MakePicturePcx(Filled(300, 2, 7), 300, 2, Ramp()), "\r", false)},
        {"class0_320x200_stripes",
         Seed(MakePicturePcx(Stripes(320, 200), 320, 200, Ramp()), "\n", false)},
        {"canvas_beyond_picture",
         Seed(WithWord(
                  WithWord(MakePicturePcx(Stripes(100, 100), 100, 100, Ramp()), PcxFieldHDpi, 300),
                  PcxFieldVDpi, 300),
              "pw\r\r", true)},
        {"odd_width_padding",
         Seed(MakePcx(3, 3, 4, EncodePicture(Filled(3, 3, 2), 3, 3, 4, 9), Ramp()), "\r", false)},
        {"one_pixel", Seed(MakePicturePcx({6}, 1, 1, Ramp()), "\r", false)},
        {"all_colours", Seed(MakePicturePcx(allColours, 16, 16, Ramp()), "\r", false)},
        {"padding_beyond_one_byte",
         Seed(MakePcx(4, 3, 9, EncodePicture(Stripes(4, 3), 4, 3, 9, 8), Ramp()), "\r", false)},
        {"pixels_cut_short", Seed(MakePcx(4, 3, 4, {1, 2, 3, 4, 0xC3, 5}, Ramp()), "\r", false)},
        {"no_palette", Seed(MakePcx(4, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}), "\r", false)},
        {"runs_cross_rows", Seed(crossing, "\r", false)},
        {"run_split_across_reads", Seed(MakePcx(64, 45, 64, split, Ramp()), "\r", false)},
        {"three_planes", Seed(WithByte(small, PcxFieldNPlanes, 3), "\r", false)},
        {"wider_than_display", Seed(WithWord(small, PcxFieldHDpi, 2000), "\r", false)},
        {"too_wide_for_card", Seed(WithWord(small, PcxFieldHDpi, 0xFFFF), "\r", false)},
        {"no_rows", Seed(MakePcx(4, 0, 4, {1, 2, 3, 4}, Ramp()), "\r", false)},
        {"not_pcx", Seed(WithByte(small, PcxFieldManufacturer, 0), "\r", false)},
        {"not_rle", Seed(WithByte(small, PcxFieldEncoding, 0), "\r", false)},
        {"not_8_bits", Seed(WithByte(small, PcxFieldBitsPerPixel, 4), "\r", false)},
        {"short_header", Seed(Bytes(small.begin(), small.begin() + 13), "\r", false)},
    };
    for (const SeedFile& seed : seeds) {
        std::string path = std::string(argv[1]) + "/" + seed.Name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(seed.Contents.data()),
                   std::streamsize(seed.Contents.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
