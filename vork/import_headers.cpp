// What libvips would take from a PNM or a GIF file without their pixels, read here first:
// the size the header claims, checked before anything is decoded, and whether the file can
// hold the picture at all. libvips paints what a PNM file lacks black, and widens a GIF's
// canvas to hold a frame that lies outside it; such files are damaged here, whatever their
// size. BMP and PCX go to ImageMagick, which decodes the whole picture before libvips sees
// its size: their headers' sizes are checked here first.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "vork/import_decoders.h"

namespace {

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The header's fields, through white space and comments.
struct PnmReader {
    const uint8_t* Data;
    size_t Size;
    size_t At = 2;

    void SkipSpace() {
        while (At < Size && (IsSpace(Data[At]) || Data[At] == '#')) {
            if (Data[At] == '#') {
                while (At < Size && Data[At] != '\n' && Data[At] != '\r') ++At;
            } else {
                ++At;
            }
        }
    }
    // A number of at most 10 digits; false when there is none.
    bool Number(uint64_t& value) {
        SkipSpace();
        value = 0;
        size_t digits = 0;
        while (At < Size && IsDigit(Data[At])) {
            if (++digits > 10) return false;
            value = value * 10 + (Data[At++] - '0');
        }
        return digits > 0;
    }
};

// The samples of a plain file from offset on: P1's digits 0 and 1, which need no space between
// them, or the numbers of P2 and P3; up to wanted. The file is read a buffer at a time, so that
// what has been counted does not stay in memory.
uint64_t PlainSamples(int descriptor, size_t offset, bool bitmap, uint64_t wanted) {
    constexpr size_t BufferBytes = 1 << 16;
    std::vector<uint8_t> buffer(BufferBytes);
    uint64_t count = 0;
    bool inNumber = false;
    for (ssize_t got = 0; count < wanted; offset += size_t(got)) {
        got = pread(descriptor, buffer.data(), BufferBytes, off_t(offset));
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && count < wanted; ++at) {
            const uint8_t c = buffer[size_t(at)];
            if (bitmap) {
                count += c == '0' || c == '1';
                continue;
            }
            const bool digit = IsDigit(c);
            count += digit && !inNumber;
            inNumber = digit;
        }
    }
    return count;
}

uint16_t Little(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
int32_t Little32(const uint8_t* at) {
    return int32_t(uint32_t(Little(at)) | uint32_t(Little(at + 2)) << 16);
}

// Past a GIF's sub-blocks; false when the file ends first.
bool SkipSubBlocks(const FileBytes& file, size_t& at) {
    while (at < file.Size) {
        const uint8_t length = file.Data[at++];
        if (length == 0) return true;
        at += length;
        file.GiveBackBefore(at);
    }
    return false;
}

}  // namespace

bool FramesWithinScreen(const FileBytes& file, uint32_t width, uint32_t height) {
    constexpr size_t ScreenBytes = 13;
    constexpr uint8_t TableFlag = 0x80;
    size_t at = ScreenBytes;
    if (file.Data[10] & TableFlag) at += size_t(3) << ((file.Data[10] & 7) + 1);
    while (at < file.Size) {
        const uint8_t block = file.Data[at++];
        if (block == 0x3B) return true;  // the trailer
        if (block == 0x21) {             // an extension: its label, then sub-blocks
            ++at;
            if (!SkipSubBlocks(file, at)) return false;
            continue;
        }
        if (block != 0x2C || at + 9 > file.Size) return false;
        const uint32_t left = Little(file.Data + at), top = Little(file.Data + at + 2);
        if (left + uint32_t(Little(file.Data + at + 4)) > width ||
            top + uint32_t(Little(file.Data + at + 6)) > height)
            return false;
        const uint8_t flags = file.Data[at + 8];
        at += 9;
        if (flags & TableFlag) at += size_t(3) << ((flags & 7) + 1);
        ++at;  // the LZW code size
        if (!SkipSubBlocks(file, at)) return false;
    }
    return true;  // a file without its trailer is left to the decoder
}

ImportFailure CheckPnm(int descriptor, const DecodeRequest& request) {
    FileBytes file;
    if (!ReadWholeFile(descriptor, file) || file.Size < 2) return DamagedPicture;
    const uint8_t kind = file.Data[1] - '0';  // 1 to 6, as the format's table found it
    const bool bitmap = kind == 1 || kind == 4;
    PnmReader reader{file.Data, file.Size};
    uint64_t width = 0, height = 0, most = 1;
    if (!reader.Number(width) || !reader.Number(height) || (!bitmap && !reader.Number(most)) ||
        most == 0 || most > 65535)
        return DamagedPicture;
    // libvips reads its rows from the top, so that a picture larger than its box is shrunk as
    // they come.
    const bool sides = width <= MostSide && height <= MostSide;
    const uint32_t reduction =
        sides ? ReducedScale(request, uint32_t(width), uint32_t(height), MostBlockSide) : 1;
    ImportFailure failure = CheckClaimedSize(request, width, height, reduction, true);
    if (!failure.empty()) return failure;
    const uint64_t channels = kind == 3 || kind == 6 ? 3 : 1;
    if (kind <= 3) {
        const uint64_t wanted = width * height * channels;
        return PlainSamples(descriptor, reader.At, bitmap, wanted) < wanted ? DamagedPicture : "";
    }
    // One white-space character, then the raster.
    const uint64_t row = bitmap ? (width + 7) / 8 : width * channels * (most > 255 ? 2 : 1);
    const uint64_t raster = file.Size > reader.At ? file.Size - reader.At - 1 : 0;
    return raster < row * height ? DamagedPicture : "";
}

ImportFailure CheckGif(int descriptor, const DecodeRequest& request, uint32_t& width,
                       uint32_t& height) {
    FileBytes file;
    constexpr size_t ScreenBytes = 13;
    if (!ReadWholeFile(descriptor, file) || file.Size < ScreenBytes) return DamagedPicture;
    width = Little(file.Data + 6);
    height = Little(file.Data + 8);
    ImportFailure failure = CheckClaimedSize(request, width, height);
    if (!failure.empty()) return failure;
    return FramesWithinScreen(file, width, height) ? "" : DamagedPicture;
}

ImportFailure CheckMagickHeader(int descriptor, MagickFormat format, const DecodeRequest& request) {
    // The file header and the size of the information header, then the sizes: 16-bit in the
    // information header of 12 bytes, 32-bit and signed in the longer ones, a negative height
    // being a picture stored from the top. PCX: the picture's first and last columns and rows.
    constexpr size_t BmpHead = 26, PcxHead = 12;
    uint8_t head[BmpHead];
    const size_t wanted = format == MagickFormat::Bmp ? BmpHead : PcxHead;
    if (pread(descriptor, head, wanted, 0) != ssize_t(wanted)) return DamagedPicture;
    int64_t width = 0, height = 0;
    if (format == MagickFormat::Pcx) {
        width = int64_t(Little(head + 8)) - Little(head + 4) + 1;
        height = int64_t(Little(head + 10)) - Little(head + 6) + 1;
    } else if (Little32(head + 14) == 12) {
        width = Little(head + 18);
        height = Little(head + 20);
    } else {
        width = Little32(head + 18);
        height = Little32(head + 22);
        if (height < 0) height = -height;
    }
    if (width <= 0 || height <= 0) return DamagedPicture;
    return CheckClaimedSize(request, uint64_t(width), uint64_t(height));
}
