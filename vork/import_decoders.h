// The decoders behind DecodePicture, each of one format, and what they share.
//   DecodeRequest      what the caller asks of a decoding: background, threads, the fit box
//   DecodedPixels      8-bit levels in the bands the file has, before they become RGB
//   CheckClaimedSize   a header's size against the limits and the display, before any pixel
//   ReducedScale       by how much a decoder may shrink a picture as it decodes it
//   Blocks             a picture shrunk by blocks as its pixels come, in any order of rows
//   DecodePng          libpng, row by row, with the orientation of an eXIf chunk
//   DecodeJpeg         libjpeg-turbo, with the orientation of its EXIF, every scan present
//   CheckPnm, CheckGif what libvips would take from these files without their pixels
//   CheckMagickHeader  the size a BMP or PCX header claims, before ImageMagick decodes it
//   DecodeShrunkBmp    a BMP larger than its fit box, shrunk as its rows are read
//   DecodeGif          a GIF's first frame on its screen, shrunk as it is decoded when large
//   DecodeWebp         a still WebP by libwebp, shrunk by it as it decodes when large
//   FramesWithinScreen whether every frame of a GIF lies within its screen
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

// The largest power of two up to most by which a picture may be divided a side while it is
// decoded and still be no smaller than its fitted size; 1 without a fit box. JPEG's DCT goes
// to 8; the decoders that shrink by blocks go to MostBlockSide, so that what they hold is
// less than twice the fitted picture a side, however large the picture claims to be.
constexpr uint32_t MostBlockSide = 64;
uint32_t ReducedScale(const DecodeRequest& request, uint32_t width, uint32_t height,
                      uint32_t most = 8);

// A picture shrunk by Reduction a side as its pixels come: each block of Reduction x Reduction
// pixels (fewer at the right and bottom edges) becomes the mean of its pixels, its colours
// weighted by their alpha, so that laying the picture over a background later gives the mean
// of the block laid over it. The sums are held for Rows rows of blocks from the top: one,
// when the rows come in order and each row of blocks is made and cleared once its last row
// has come, or all of them, when the pixels of a block come in several turns.
struct Blocks {
    uint32_t Reduction = 1;
    uint32_t SourceWidth = 0;
    uint32_t SourceHeight = 0;
    uint32_t Bands = 0;
    bool Alpha = false;  // the last band is alpha
    uint32_t Width = 0;  // the shrunk picture's
    uint32_t Height = 0;
    uint32_t Rows = 0;
    std::vector<uint32_t> Sums;     // per block and band: colours times their alpha, alpha
    std::vector<uint32_t> Weights;  // per block, with alpha: the sum of its alpha
};

void StartBlocks(Blocks& blocks, uint32_t width, uint32_t height, uint32_t bands, bool alpha,
                 uint32_t reduction, bool everyRow);
// Adds count pixels of source row y (8-bit levels, Bands each), step columns apart from column
// first, into their blocks.
void AddPixels(Blocks& blocks, const uint8_t* row, uint32_t y, uint32_t first, uint32_t step,
               uint32_t count);
// The row of blocks blockRow into out (Width pixels of Bands levels), its sums cleared when
// only one row is held.
void MakeBlockRow(Blocks& blocks, uint32_t blockRow, uint8_t* out);

ImportFailure DecodePng(int descriptor, const DecodeRequest& request, DecodedPixels& pixels);
ImportFailure DecodeJpeg(int descriptor, const DecodeRequest& request, DecodedPixels& pixels);
ImportFailure CheckPnm(int descriptor, const DecodeRequest& request);
// The canvas the GIF's screen descriptor claims.
ImportFailure CheckGif(int descriptor, const DecodeRequest& request, uint32_t& width,
                       uint32_t& height);

// The formats libvips hands to ImageMagick, and ImageMagick's names for them.
enum class MagickFormat : uint8_t { None, Bmp, Pcx };
constexpr const char* MagickCoders[] = {nullptr, "BMP", "PCX"};
ImportFailure CheckMagickHeader(int descriptor, MagickFormat format, const DecodeRequest& request);

// taken says whether the BMP was decoded here: not when no box shrinks it, nor when it is of a
// kind left to ImageMagick; the failure is its claim's, or its damage.
ImportFailure DecodeShrunkBmp(int descriptor, const DecodeRequest& request, DecodedPixels& pixels,
                              bool& taken);
// taken as for DecodeShrunkBmp: a GIF within its box that this decoder cannot take whole is
// left to libvips.
ImportFailure DecodeGif(int descriptor, const DecodeRequest& request, DecodedPixels& pixels,
                        bool& taken);
// taken as for DecodeGif: an animated WebP is left to libvips.
ImportFailure DecodeWebp(int descriptor, const DecodeRequest& request, DecodedPixels& pixels,
                         bool& taken);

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
    // A reader that goes through the file once gives back the mapped pages it has passed, a
    // mebibyte behind where it is, so that a long file does not stay in memory once read; they
    // are read again from the file if they are looked at again.
    void GiveBackBefore(size_t at) const;
    mutable size_t Kept = 0;  // the mapped bytes before this are given back
};
bool ReadWholeFile(int descriptor, FileBytes& bytes);
// Every frame of the GIF within its screen of width x height; true for a file without its
// trailer, whose end the decoder finds.
bool FramesWithinScreen(const FileBytes& file, uint32_t width, uint32_t height);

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
