// PNG by libpng, as libvips decodes it with the same library: palettes and bit depths below 8
// expanded, tRNS as an alpha channel, 16-bit levels by their high byte, no gamma, and the
// orientation of an eXIf chunk applied.
//
// The header is checked before a row is decoded, and the picture is taken only once every row
// came whole: a file that ends early, a stream that holds too few rows, a bad checksum or any
// warning of libpng is damage. Rows are read only as far as the picture needs, so a stream far
// longer than its rows (a decompression bomb) costs no more than the picture it claims.
// Ancillary chunks other than tRNS and eXIf are not read: nothing of them is shown.
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "vork/import_decoders.h"

namespace {

constexpr size_t ReadBuffer = 1 << 16;

// The file read through a buffer, for libpng's reading callback.
struct PngInput {
    int Descriptor;
    off_t Offset = 0;
    size_t Filled = 0, Taken = 0;
    uint8_t Buffer[ReadBuffer] = {};
};

void ReadPng(png_structp png, png_bytep data, size_t length) {
    PngInput& input = *static_cast<PngInput*>(png_get_io_ptr(png));
    while (length > 0) {
        if (input.Taken == input.Filled) {
            const ssize_t got = pread(input.Descriptor, input.Buffer, ReadBuffer, input.Offset);
            if (got <= 0) png_error(png, "the file ends early");
            input.Offset += got;
            input.Filled = size_t(got);
            input.Taken = 0;
        }
        size_t count = input.Filled - input.Taken;
        if (count > length) count = length;
        std::memcpy(data, input.Buffer + input.Taken, count);
        input.Taken += count;
        data += count;
        length -= count;
    }
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Every warning of libpng while reading is about the file's own bytes.
void PngWarned(png_structp png, png_const_charp message) { PngFailed(png, message); }

// The chunks that are read: the critical ones, and these.
constexpr png_byte KeptChunks[] = "tRNS\0eXIf";

struct PngDecoding {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngDecoding() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

// The header and the transformations to 8-bit levels; the bands they give, 0 on failure.
int ReadHeader(PngDecoding& decoding, const DecodeRequest& request, ImportFailure& failure,
               uint8_t& orientation) {
    png_structp png = decoding.Png;
    png_infop info = decoding.Info;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, KeptChunks, 2);
    // The sides are checked below, with vork's own sentence.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    failure =
        CheckClaimedSize(request, png_get_image_width(png, info), png_get_image_height(png, info));
    if (!failure.empty()) return 0;
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr)
        orientation = ExifOrientation(exif, exifLength);
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_channels(png, info);
}

// Only plain data lives in this frame, for libpng leaves it by longjmp.
bool RunPng(PngDecoding& decoding, const DecodeRequest& request, DecodedPixels& pixels,
            std::vector<png_bytep>& rows, ImportFailure& failure, uint8_t& orientation) {
    if (setjmp(png_jmpbuf(decoding.Png)) != 0) return false;
    pixels.Bands = ReadHeader(decoding, request, failure, orientation);
    if (pixels.Bands == 0) return true;
    pixels.Width = png_get_image_width(decoding.Png, decoding.Info);
    pixels.Height = png_get_image_height(decoding.Png, decoding.Info);
    const size_t rowBytes = size_t(pixels.Width) * size_t(pixels.Bands);
    if (png_get_rowbytes(decoding.Png, decoding.Info) != rowBytes) png_error(decoding.Png, "");
    pixels.Levels.resize(rowBytes * pixels.Height);
    rows.resize(pixels.Height);
    for (uint32_t y = 0; y < pixels.Height; ++y) rows[y] = pixels.Levels.data() + rowBytes * y;
    png_read_image(decoding.Png, rows.data());
    return true;
}

}  // namespace

ImportFailure DecodePng(int descriptor, const DecodeRequest& request, DecodedPixels& pixels) {
    PngDecoding decoding;
    decoding.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (decoding.Png == nullptr) return DamagedPicture;
    decoding.Info = png_create_info_struct(decoding.Png);
    if (decoding.Info == nullptr) return DamagedPicture;
    std::unique_ptr<PngInput> input(new PngInput{descriptor});
    png_set_read_fn(decoding.Png, input.get(), ReadPng);
    std::vector<png_bytep> rows;
    ImportFailure failure;
    uint8_t orientation = 1;
    if (!RunPng(decoding, request, pixels, rows, failure, orientation)) return DamagedPicture;
    if (!failure.empty()) return failure;
    TurnPixels(orientation, pixels);
    return "";
}
