/*
 * Assembles PCX files in memory from separate parts. MakePicturePcx drives the whole path:
 * EncodePicture pads and codes the rows, then MakePcx puts the header before them and the palette
 * trailer after. No step checks that the body or palette fits the header's sizes, so a caller of
 * MakePcx can pair parts that disagree.
 */
#include "tests/support/pcx_builder.h"

#include <algorithm>

#include "pcx/pcx.h"

namespace {

constexpr size_t LongestRun = PcxCountMask;

}  // namespace

void SetPcxWord(Bytes& file, size_t offset, uint16_t value) {
    // Low byte first; at() throws std::out_of_range when the word does not lie within the file.
    file.at(offset) = uint8_t(value);
    file.at(offset + 1) = uint8_t(value >> 8);
}

// The header pcx/ writes, so that the tests' files and vork's are made alike.
Bytes MakePcxHeader(uint16_t width, uint16_t height, uint16_t bytesPerLine) {
    Bytes header(PcxHeaderBytes);
    FillPcxHeader(header.data(), width, height, bytesPerLine);
    return header;
}

Bytes MakePcxFields(uint8_t manufacturer, uint8_t encoding, uint8_t bits, uint16_t xmin,
                    uint16_t ymin, uint16_t xmax, uint16_t ymax, uint16_t hdpi, uint16_t vdpi) {
    Bytes bytes = {manufacturer, PcxWrittenVersion, encoding, bits};
    // Six words after four single bytes give the 16 bytes.
    for (uint16_t word : {xmin, ymin, xmax, ymax, hdpi, vdpi}) {
        bytes.push_back(uint8_t(word));
        bytes.push_back(uint8_t(word >> 8));
    }
    return bytes;
}

Bytes PaletteTrailer(const Bytes& levels) {
    Bytes trailer(1 + levels.size());
    trailer[0] = PcxPaletteMarker;
    std::copy(levels.begin(), levels.end(), trailer.begin() + 1);
    return trailer;
}

Bytes MakePcx(uint16_t width, uint16_t height, uint16_t bytesPerLine, const Bytes& body,
              const Bytes& palette) {
    Bytes file = MakePcxHeader(width, height, bytesPerLine);
    file.insert(file.end(), body.begin(), body.end());
    if (!palette.empty()) {
        Bytes trailer = PaletteTrailer(palette);
        file.insert(file.end(), trailer.begin(), trailer.end());
    }
    return file;
}

Bytes EncodeRuns(const Bytes& bytes) {
    Bytes codes;
    for (size_t i = 0; i < bytes.size();) {
        // Seventy bytes of 05h become FFh 05h, then C7h 05h: a run stops at 63 and the rest starts
        // a new one.
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < LongestRun) ++run;
        // A lone C5h would read as a count, so it is written C1h C5h.
        if (run > 1 || (bytes[i] & PcxRunFlag) == PcxRunFlag)
            codes.push_back(uint8_t(PcxRunFlag | run));
        codes.push_back(bytes[i]);
        i += run;
    }
    return codes;
}

Bytes EncodePicture(const Bytes& pixels, uint16_t width, uint16_t height, uint16_t bytesPerLine,
                    uint8_t padding) {
    Bytes body;
    for (size_t y = 0; y < height; ++y) {
        Bytes row(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
        // Only ever lengthens: with a bytesPerLine below width the row keeps all its pixels.
        if (bytesPerLine > width) row.resize(bytesPerLine, padding);
        Bytes codes = EncodeRuns(row);
        body.insert(body.end(), codes.begin(), codes.end());
    }
    return body;
}

Bytes MakePicturePcx(const Bytes& pixels, uint16_t width, uint16_t height, const Bytes& palette) {
    // A width of 5 gives 6, a width of 6 stays 6.
    uint16_t bytesPerLine = uint16_t(width + (width & 1));
    return MakePcx(width, height, bytesPerLine, EncodePicture(pixels, width, height, bytesPerLine),
                   palette);
}
