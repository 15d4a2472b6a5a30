// PNG for vork.exe through zlib (MinGW's, linked in): 8 bits per pixel with the picture's 256
// colours as its palette, so that every pixel keeps its colour index as well as its colour.
// Each row is stored unfiltered and the rows are deflated as one stream into IDAT chunks.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "vork/vork.h"

namespace {

constexpr uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t BitDepth = 8;
constexpr uint8_t PaletteColourType = 3;
constexpr uint8_t NoFilter = 0;
constexpr uint16_t PaletteEntries = 256;
constexpr uint32_t ChunkBytes = 1u << 16;  // the most an IDAT chunk holds here
constexpr int Level = Z_BEST_COMPRESSION;

struct PngState {
    FILE* Out = nullptr;
    uint16_t Width = 0;
    bool Started = false;
    z_stream Stream = {};
    std::vector<uint8_t> Chunk;  // deflated bytes not yet written
    std::vector<uint8_t> Row;    // the filter byte, then the row
};

PngState Png;

void PutBigEndian(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

bool WriteChunk(const char* type, const uint8_t* data, uint32_t count) {
    uint8_t head[8];
    PutBigEndian(head, count);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (count > 0) crc = crc32(crc, data, count);
    uint8_t tail[4];
    PutBigEndian(tail, uint32_t(crc));
    return std::fwrite(head, 1, sizeof head, Png.Out) == sizeof head &&
           (count == 0 || std::fwrite(data, 1, count, Png.Out) == count) &&
           std::fwrite(tail, 1, sizeof tail, Png.Out) == sizeof tail;
}

// Deflates what the stream holds into Chunk, writing each full chunk as IDAT.
bool Deflate(int flush) {
    for (;;) {
        const size_t filled = Png.Chunk.size();
        Png.Chunk.resize(ChunkBytes);
        Png.Stream.next_out = Png.Chunk.data() + filled;
        Png.Stream.avail_out = uInt(ChunkBytes - filled);
        const int status = deflate(&Png.Stream, flush);
        Png.Chunk.resize(ChunkBytes - Png.Stream.avail_out);
        if (status == Z_STREAM_ERROR) {
            FormatError = "zlib cannot compress the picture";
            return false;
        }
        if (Png.Chunk.size() == ChunkBytes) {
            if (!WriteChunk("IDAT", Png.Chunk.data(), ChunkBytes)) return false;
            Png.Chunk.clear();
            continue;
        }
        if (flush == Z_NO_FLUSH && Png.Stream.avail_in == 0) return true;
        if (status == Z_STREAM_END) return true;
    }
}

}  // namespace

bool BeginPng(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette) {
    DiscardPng();
    Png.Out = out;
    Png.Width = width;
    if (deflateInit(&Png.Stream, Level) != Z_OK) {
        FormatError = "zlib cannot start";
        return false;
    }
    Png.Started = true;
    Png.Row.assign(size_t(width) + 1, NoFilter);
    uint8_t header[13] = {};
    PutBigEndian(header, width);
    PutBigEndian(header + 4, height);
    header[8] = BitDepth;
    header[9] = PaletteColourType;
    uint8_t colours[PaletteEntries * 3];
    for (uint16_t i = 0; i < PaletteEntries * 3; ++i) colours[i] = WidenDacLevel(palette[i]);
    return std::fwrite(Signature, 1, sizeof Signature, out) == sizeof Signature &&
           WriteChunk("IHDR", header, sizeof header) && WriteChunk("PLTE", colours, sizeof colours);
}

bool PutPngRow(const uint8_t* row) {
    if (!Png.Started) return false;
    std::memcpy(Png.Row.data() + 1, row, Png.Width);
    Png.Stream.next_in = Png.Row.data();
    Png.Stream.avail_in = uInt(Png.Row.size());
    return Deflate(Z_NO_FLUSH);
}

bool FinishPng() {
    if (!Png.Started) return false;
    Png.Stream.avail_in = 0;
    bool written =
        Deflate(Z_FINISH) &&
        (Png.Chunk.empty() || WriteChunk("IDAT", Png.Chunk.data(), uint32_t(Png.Chunk.size()))) &&
        WriteChunk("IEND", nullptr, 0);
    DiscardPng();
    return written;
}

void DiscardPng() {
    if (Png.Started) deflateEnd(&Png.Stream);
    Png.Started = false;
    Png.Chunk.clear();
}
