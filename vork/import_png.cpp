// PNG by libpng, as libvips decodes it with the same library: palettes and bit depths below 8
// expanded, tRNS as an alpha channel, 16-bit levels by their high byte, no gamma, and the
// orientation of an eXIf chunk applied.
//
// The header is checked before a row is decoded, and the picture is taken only once every row
// came whole and the file reached its end chunk: a file that ends early, a stream that holds
// too few rows or more than them, a bad checksum or any warning of libpng is damage. libpng
// is given the file a buffer at a time and stops at the first row past the picture, so a
// stream far longer than its rows (a decompression bomb) costs no more than the picture.
// Ancillary chunks other than tRNS and eXIf are not read: nothing of them is shown. A
// picture larger than its fit box is shrunk by a power of two as its rows arrive: each pixel is
// added into the block it lies in, so that an interlaced picture, whose passes bring the
// pixels of every block in several turns, comes out exactly as the same picture of one pass.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "vork/import_decoders.h"

namespace {

constexpr size_t ReadBuffer = 1 << 16;

[[noreturn]] void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Every warning of libpng while reading is about the file's own bytes: among them, "Extra
// compressed data in IDAT", given as soon as a stream goes on past its last row.
void PngWarned(png_structp png, png_const_charp message) { PngFailed(png, message); }

// The chunks that libpng reads: the critical ones, and this.
constexpr png_byte KeptChunks[] = "tRNS";

// One decoding, as libpng's progressive reader sees it: the file is handed to it a buffer at
// a time, and it calls back with the header, each row and the end.
struct PngJob {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    const DecodeRequest* Request = nullptr;
    DecodedPixels* Pixels = nullptr;
    ImportFailure Failure;
    uint8_t Orientation = 1;
    size_t RowBytes = 0;
    bool HeaderSeen = false;
    int LastPass = 0;      // of an interlaced picture, the last that holds pixels
    bool AllRows = false;  // the last row of the last pass came
    uint32_t SourceHeight = 0;
    uint32_t SourceWidth = 0;
    // A picture shrunk as it arrives, by Reduction a side: for one pass each row of blocks
    // is made as its last row comes; the passes of an interlaced picture bring the pixels of
    // every block in several turns, and the last pass completes them all.
    uint32_t Reduction = 1;
    bool Passes = false;  // the rows of each pass come as they are stored, pass by pass
    Blocks Shrunk;
    bool Complete = false;  // the end chunk came after every row
    ~PngJob() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

PngJob& JobOf(png_structp png) { return *static_cast<PngJob*>(png_get_progressive_ptr(png)); }

// The size checked as the picture is seen, and the reduction into its fit box chosen.
void CheckHeader(png_structp png, png_infop info, PngJob& job) {
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const bool across = job.Orientation >= 5;
    const uint32_t seenWidth = across ? height : width, seenHeight = across ? width : height;
    job.Reduction = ReducedScale(*job.Request, seenWidth, seenHeight, MostBlockSide);
    job.Passes = interlaced && job.Reduction > 1;
    job.Failure = CheckClaimedSize(*job.Request, seenWidth, seenHeight, job.Reduction, true);
    if (!job.Failure.empty()) png_error(png, "refused");
    job.Pixels->ClaimedWidth = seenWidth;
    job.Pixels->ClaimedHeight = seenHeight;
    job.HeaderSeen = true;
    job.LastPass = 0;
    for (int pass = 0; interlaced && pass < 7; ++pass) {
        if (PNG_PASS_COLS(width, pass) > 0 && PNG_PASS_ROWS(height, pass) > 0) job.LastPass = pass;
    }
}

// The header: the size it claims checked, the transformations to 8-bit levels set.
void HeaderReady(png_structp png, png_infop info) {
    PngJob& job = JobOf(png);
    CheckHeader(png, info, job);
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    // Passes that are reduced come as they are stored; libpng lays the others over each other.
    if (!job.Passes) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    DecodedPixels& pixels = *job.Pixels;
    pixels.Bands = png_get_channels(png, info);
    job.SourceWidth = png_get_image_width(png, info);
    job.SourceHeight = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(job.SourceWidth) * size_t(pixels.Bands))
        png_error(png, "unexpected row size");
    const uint32_t reduction = job.Reduction;
    pixels.Width = (job.SourceWidth + reduction - 1) / reduction;
    pixels.Height = (job.SourceHeight + reduction - 1) / reduction;
    job.RowBytes = size_t(pixels.Width) * size_t(pixels.Bands);
    pixels.Levels.resize(job.RowBytes * pixels.Height);
    if (reduction == 1) return;
    const bool alpha = pixels.Bands == 2 || pixels.Bands == 4;
    StartBlocks(job.Shrunk, job.SourceWidth, job.SourceHeight, uint32_t(pixels.Bands), alpha,
                reduction, job.Passes);
}

// A row of one pass, as it is stored: its pixels into their blocks, and every block made once
// the last pass has brought its last row.
void ReducePassRow(png_structp png, PngJob& job, png_const_bytep row, uint32_t number, int pass) {
    if (pass < 0 || pass > job.LastPass || number >= PNG_PASS_ROWS(job.SourceHeight, pass))
        png_error(png, "row outside the picture");
    AddPixels(job.Shrunk, row, PNG_ROW_FROM_PASS_ROW(number, pass), PNG_PASS_START_COL(pass),
              1u << PNG_PASS_COL_SHIFT(pass), PNG_PASS_COLS(job.SourceWidth, pass));
    if (pass != job.LastPass || number + 1 != PNG_PASS_ROWS(job.SourceHeight, pass)) return;
    for (uint32_t blockRow = 0; blockRow < job.Pixels->Height; ++blockRow)
        MakeBlockRow(job.Shrunk, blockRow, job.Pixels->Levels.data() + job.RowBytes * blockRow);
    job.AllRows = true;
}

// A row of a pass; libpng lays the passes of an interlaced picture over each other.
// The rows come in order, pass by pass, so the last row of the last pass is the last of all.
void RowReady(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    PngJob& job = JobOf(png);
    if (job.Passes) return ReducePassRow(png, job, row, number, pass);
    if (number >= job.SourceHeight) png_error(png, "row outside the picture");
    if (job.Reduction > 1) {
        AddPixels(job.Shrunk, row, number, 0, 1, job.SourceWidth);
        const uint32_t blockRow = number / job.Reduction;
        if ((number + 1) % job.Reduction == 0 || number + 1 == job.SourceHeight)
            MakeBlockRow(job.Shrunk, blockRow, job.Pixels->Levels.data() + job.RowBytes * blockRow);
    } else {
        png_progressive_combine_row(png, job.Pixels->Levels.data() + job.RowBytes * number, row);
    }
    if (pass == job.LastPass && number + 1 == job.SourceHeight) job.AllRows = true;
}

// libpng ends a stream that holds too few rows quietly, at the end chunk.
void EndReady(png_structp png, png_infop) {
    PngJob& job = JobOf(png);
    if (!job.AllRows) png_error(png, "too few rows");
    job.Complete = true;
}

// The progressive reader leaves eXIf to the program, as a chunk it does not know. One before
// the pixels is the picture's, as libvips reads it; every other chunk is passed over.
int ChunkReady(png_structp png, png_unknown_chunkp chunk) {
    PngJob& job = *static_cast<PngJob*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "eXIf", 4) == 0 && !job.HeaderSeen)
        job.Orientation = ExifOrientation(chunk->data, chunk->size);
    return 1;
}

// Only plain data lives in this frame, for libpng leaves it by longjmp.
bool RunPng(PngJob& job, int descriptor, uint8_t* buffer) {
    if (setjmp(png_jmpbuf(job.Png)) != 0) return false;
    png_set_keep_unknown_chunks(job.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(job.Png, PNG_HANDLE_CHUNK_AS_DEFAULT, KeptChunks, 1);
    png_set_read_user_chunk_fn(job.Png, &job, ChunkReady);
    // The sides are checked with vork's own sentence.
    png_set_user_limits(job.Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_progressive_read_fn(job.Png, &job, HeaderReady, RowReady, EndReady);
    off_t offset = 0;
    while (!job.Complete) {
        const ssize_t got = pread(descriptor, buffer, ReadBuffer, offset);
        if (got <= 0) return false;
        offset += got;
        png_process_data(job.Png, job.Info, buffer, size_t(got));
    }
    return true;
}

}  // namespace

ImportFailure DecodePng(int descriptor, const DecodeRequest& request, DecodedPixels& pixels) {
    PngJob job;
    job.Request = &request;
    job.Pixels = &pixels;
    job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (job.Png == nullptr) return DamagedPicture;
    job.Info = png_create_info_struct(job.Png);
    if (job.Info == nullptr) return DamagedPicture;
    // Filled by each read before libpng sees it, so it is not cleared first.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[ReadBuffer]);
    const bool read = RunPng(job, descriptor, buffer.get());
    if (!job.Failure.empty()) return job.Failure;
    if (!read) return DamagedPicture;
    TurnPixels(job.Orientation, pixels);
    return "";
}
