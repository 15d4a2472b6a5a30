// The orientation of an EXIF block (JPEG's APP1 segment, PNG's eXIf chunk) and the turn it
// asks for. The block is a TIFF file: a byte order, the offset of the first directory, and
// there entries of twelve bytes, tag 0x0112 the orientation, a 16-bit value 1 to 8.
#include <cstring>

#include "vork/import_decoders.h"

namespace {

constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ShortType = 3;
constexpr size_t EntryBytes = 12;

struct TiffReader {
    const uint8_t* Data;
    size_t Size;
    bool BigEndian;

    bool Has(size_t offset, size_t count) const { return offset <= Size && count <= Size - offset; }
    uint32_t Word(size_t offset) const {
        const uint8_t* at = Data + offset;
        return BigEndian ? uint32_t(at[0]) << 8 | at[1] : uint32_t(at[1]) << 8 | at[0];
    }
    uint32_t Long(size_t offset) const {
        return BigEndian ? Word(offset) << 16 | Word(offset + 2)
                         : Word(offset + 2) << 16 | Word(offset);
    }
};

// Where stored pixel (x, y) of a width x height picture is seen, for orientations 2 to 8: its
// index among the seen picture's pixels.
size_t SeenIndex(uint8_t orientation, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    switch (orientation) {
        case 2:
            return size_t(y) * width + (width - 1 - x);
        case 3:
            return size_t(height - 1 - y) * width + (width - 1 - x);
        case 4:
            return size_t(height - 1 - y) * width + x;
        case 5:
            return size_t(x) * height + y;  // transposed
        case 6:
            return size_t(x) * height + (height - 1 - y);  // clockwise
        case 7:
            return size_t(width - 1 - x) * height + (height - 1 - y);  // transversed
        default:
            return size_t(width - 1 - x) * height + y;  // anticlockwise
    }
}

}  // namespace

uint8_t ExifOrientation(const uint8_t* exif, size_t length) {
    if (length >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0) {
        exif += 6;
        length -= 6;
    }
    if (length < 8) return 1;
    TiffReader tiff{exif, length, exif[0] == 'M'};
    if (!(std::memcmp(exif, "II*\0", 4) == 0 || std::memcmp(exif, "MM\0*", 4) == 0)) return 1;
    const size_t directory = tiff.Long(4);
    if (!tiff.Has(directory, 2)) return 1;
    const uint32_t entries = tiff.Word(directory);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * EntryBytes;
        if (!tiff.Has(entry, EntryBytes)) return 1;
        if (tiff.Word(entry) != OrientationTag) continue;
        if (tiff.Word(entry + 2) != ShortType || tiff.Long(entry + 4) != 1) return 1;
        const uint32_t value = tiff.Word(entry + 8);
        return value >= 1 && value <= 8 ? uint8_t(value) : 1;
    }
    return 1;
}

void TurnPixels(uint8_t orientation, DecodedPixels& pixels) {
    if (orientation < 2 || orientation > 8) return;
    const uint32_t width = pixels.Width, height = pixels.Height;
    const size_t bands = size_t(pixels.Bands);
    std::vector<uint8_t> seen(pixels.Levels.size());
    const uint8_t* from = pixels.Levels.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, from += bands) {
            std::memcpy(&seen[SeenIndex(orientation, x, y, width, height) * bands], from, bands);
        }
    }
    pixels.Levels = std::move(seen);
    if (orientation >= 5) {
        pixels.Width = height;
        pixels.Height = width;
    }
}
