// The decoders behind DecodePicture, each of one format, and what they share.
//   DecodeRequest      what the caller asks of a decoding: background, threads, the fit box
//   DecodedPixels      8-bit levels in the bands the file has, before they become RGB
//   CheckClaimedSize   a header's size against the limits and the display, before any pixel
//   ReducedScale       by how much a decoder may shrink a picture as it decodes it
//   DecodePng          libpng, row by row, with the orientation of an eXIf chunk
//   DecodeJpeg         libjpeg-turbo, with the orientation of its EXIF, every scan present
//   CheckPnm, CheckGif what libvips would take from these files without their pixels
//   ExifOrientation    the orientation tag of an EXIF block, 1 when it has none
//   TurnPixels         the pixels as the orientation says they are seen
//   VipsDecoding       libvips, in a module of its own, loaded only when a picture needs it
//
// A decoder gives the pixels only when it delivered all of them: a file that ends early, a
// scan that is missing or a warning of the library is the damaged-picture sentence, always.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vork/import.h"

constexpr const char* DamagedPicture = "the picture is damaged or cut short";

struct DecodedPixels {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int Bands = 0;  // grey, grey and alpha, RGB, RGBA; CMYK and CMYK with alpha
    bool Cmyk = false;
    std::vector<uint8_t> Levels;
    // The size as seen, before the decoder shrank it; 0 when it did not.
    uint32_t ClaimedWidth = 0;
    uint32_t ClaimedHeight = 0;
};

// The size a picture of width x height takes in the fit box (its own when there is none or
// it is within the box).
void FittedSize(const DecodeRequest& request, uint32_t width, uint32_t height, uint32_t& fitWidth,
                uint32_t& fitHeight);

// A header's claim: at most MostSide a side and MostPixels in all, or, where the decoder
// shrinks the picture by reduction (each side divided by it, rounded up) as it decodes, the
// reduced picture held to MostPixels; and the fitted picture on the display. reducible says
// that the decoder can shrink this format, so that the refusal names --fit.
ImportFailure CheckClaimedSize(const DecodeRequest& request, uint64_t width, uint64_t height,
                               uint32_t reduction = 1, bool reducible = false);

// The largest of 1, 2, 4 and 8 by which a picture may be divided a side while it is decoded
// and still be no smaller than its fitted size; 1 without a fit box.
uint32_t ReducedScale(const DecodeRequest& request, uint32_t width, uint32_t height);

ImportFailure DecodePng(int descriptor, const DecodeRequest& request, DecodedPixels& pixels);
ImportFailure DecodeJpeg(int descriptor, const DecodeRequest& request, DecodedPixels& pixels);
ImportFailure CheckPnm(int descriptor, const DecodeRequest& request);
// The canvas the GIF's screen descriptor claims.
ImportFailure CheckGif(int descriptor, const DecodeRequest& request, uint32_t& width,
                       uint32_t& height);

uint8_t ExifOrientation(const uint8_t* exif, size_t length);
void TurnPixels(uint8_t orientation, DecodedPixels& pixels);

// The whole of a file, mapped or read; empty when it cannot be read.
struct FileBytes {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    bool Mapped = false;
    std::vector<uint8_t> Read;

    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
};
bool ReadWholeFile(int descriptor, FileBytes& bytes);

// The formats libvips still decodes.
enum class VipsLoader : uint8_t { Gif, Webp, Tiff, Pnm, Magick };

struct VipsDecoding {
    bool (*Start)(const char* programName);
    ImportFailure (*Decode)(int descriptor, VipsLoader loader, const char* magickCoder,
                            const DecodeRequest& request, DecodedPixels& pixels);
    ImportFailure (*Fit)(uint32_t width, uint32_t height, uint16_t threads, RgbPicture& picture);
};

// libvips's decoding, started once; nullptr when it cannot be loaded or started.
const VipsDecoding* UseVips();
// What vork-import's module of libvips gives, and the fuzz target and tests link directly.
extern "C" const VipsDecoding* VorkVipsDecoding();
