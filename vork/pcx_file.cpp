// A picture written to a file as the 8-bit PCX of pcx/writer.cpp: vork export's PCX format,
// and the PCX files the page hands out.
#include <vector>

#include "pcx/pcx.h"
#include "vork/vork.h"

namespace {

FILE* Out = nullptr;
uint16_t Width = 0;
uint16_t BytesPerLine = 0;
uint8_t Trailer[PcxPaletteTrailerBytes];
std::vector<uint8_t> Coded;

}  // namespace

bool BeginPcx(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette) {
    Out = out;
    Width = width;
    BytesPerLine = PcxLineBytes(width);
    uint8_t header[PcxHeaderBytes];
    FillPcxHeader(header, width, height, BytesPerLine);
    FillPcxTrailer(Trailer, palette);
    Coded.resize(size_t(BytesPerLine) * 2);
    return std::fwrite(header, 1, sizeof header, out) == sizeof header;
}

bool PutPcxRow(const uint8_t* row) {
    const uint32_t length = CodePcxRow(row, Width, BytesPerLine, Coded.data());
    return std::fwrite(Coded.data(), 1, length, Out) == length;
}

bool FinishPcx() { return std::fwrite(Trailer, 1, sizeof Trailer, Out) == sizeof Trailer; }

bool WritePcx(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette,
              const uint8_t* pixels) {
    if (!BeginPcx(out, width, height, palette)) return false;
    for (uint16_t y = 0; y < height; ++y) {
        if (!PutPcxRow(pixels + size_t(y) * width)) return false;
    }
    return FinishPcx();
}
