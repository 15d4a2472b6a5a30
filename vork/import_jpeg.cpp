// JPEG by libjpeg-turbo, as libvips decodes it with the same library: YCbCr as RGB, grey as
// grey, CMYK and YCCK as CMYK (inverted, as Adobe's writers store it, when an Adobe segment
// says so), and the orientation of the EXIF block in the first APP1 segment applied.
//
// The picture is taken only when libjpeg delivered all of it: any warning is damage (a
// segment cut short, a marker inside the entropy data, a file without its end), and so is a
// file whose scans do not bring every coefficient of every component to its full precision,
// for libjpeg paints what is missing grey and says nothing. A picture larger than its fit box
// is shrunk by the DCT itself, by 2, 4 or 8, so that it is never held at its full size.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>

#include "vork/import_decoders.h"

namespace {

constexpr int ExifMarker = JPEG_APP0 + 1;

struct JpegErrors {
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

[[noreturn]] void JpegFailed(j_common_ptr jpeg) {
    std::longjmp(reinterpret_cast<JpegErrors*>(jpeg->err)->Jump, 1);
}
// Level -1 is a warning, about the file's own bytes; the others only trace.
void JpegMessage(j_common_ptr jpeg, int level) {
    if (level < 0) JpegFailed(jpeg);
}
void JpegQuiet(j_common_ptr) {}

constexpr int Components = 4;  // at most, in the files libjpeg decodes
constexpr int Coefficients = 64;

// A walk over the file's markers: whether its scans give every component of the frame, and
// in a progressive file every coefficient, to its last bit.
struct ScanWalk {
    const uint8_t* Data;
    size_t Size;
    size_t At = 2;  // past the start of image
    bool Progressive = false;
    int FrameComponents = 0;
    uint8_t Ids[Components] = {};
    int8_t Bits[Components][Coefficients] = {};  // the precision left, -1 before the first scan

    uint32_t Length() const {
        return At + 3 < Size ? uint32_t(Data[At + 2]) << 8 | Data[At + 3] : 0;
    }
    // Past the entropy-coded data that follows a scan's header, to its next marker.
    void SkipEntropyData() {
        while (At + 1 < Size) {
            const uint8_t next = Data[At + 1];
            if (Data[At] == 0xFF && next != 0 && !(next >= 0xD0 && next <= 0xD7)) return;
            ++At;
        }
    }
    bool Frame(size_t segment, uint32_t length);
    bool Scan(size_t segment);
    bool Complete() const;
};

bool ScanWalk::Frame(size_t segment, uint32_t length) {
    FrameComponents = Data[segment + 5];
    if (FrameComponents < 1 || FrameComponents > Components ||
        length < 8 + 3 * uint32_t(FrameComponents))
        return false;
    for (int c = 0; c < FrameComponents; ++c) Ids[c] = Data[segment + 6 + c * 3];
    std::memset(Bits, -1, sizeof Bits);
    return true;
}

bool ScanWalk::Scan(size_t segment) {
    if (segment >= Size) return false;
    const int count = Data[segment];
    const size_t tail = segment + 1 + size_t(count) * 2;
    if (tail + 3 > Size) return false;
    const int from = Progressive ? Data[tail] : 0;
    const int to = Progressive ? Data[tail + 1] : Coefficients - 1;
    const int8_t low = Progressive ? int8_t(Data[tail + 2] & 0x0F) : 0;
    if (from > to || to >= Coefficients) return false;
    for (int s = 0; s < count; ++s) {
        int c = 0;
        while (c < FrameComponents && Ids[c] != Data[segment + 1 + s * 2]) ++c;
        if (c == FrameComponents) return false;
        for (int k = from; k <= to; ++k) Bits[c][k] = low;
    }
    return true;
}

bool ScanWalk::Complete() const {
    if (FrameComponents == 0) return false;
    for (int c = 0; c < FrameComponents; ++c) {
        for (int k = 0; k < Coefficients; ++k) {
            if (Bits[c][k] != 0) return false;
        }
    }
    return true;
}

bool AllScansPresent(const uint8_t* data, size_t size) {
    ScanWalk walk{data, size};
    while (walk.At + 1 < size) {
        if (data[walk.At] != 0xFF) return false;
        const uint8_t marker = data[walk.At + 1];
        if (marker == 0xFF) {  // fill
            ++walk.At;
            continue;
        }
        if (marker == 0xD9) break;  // end of image
        const uint32_t length = walk.Length();
        if (length < 2 || walk.At + 2 + length > size) return false;
        const size_t segment = walk.At + 4;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            walk.Progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            if (length < 8 || !walk.Frame(segment, length)) return false;
        }
        if (marker == 0xDA && (walk.FrameComponents == 0 || !walk.Scan(segment))) return false;
        walk.At += 2 + length;
        if (marker == 0xDA) walk.SkipEntropyData();
    }
    return walk.Complete();
}

uint8_t OrientationOf(const jpeg_decompress_struct& jpeg) {
    for (jpeg_saved_marker_ptr marker = jpeg.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker == ExifMarker && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(marker->data, marker->data_length);
    }
    return 1;
}

struct JpegDecoding {
    jpeg_decompress_struct Jpeg;
    JpegErrors Errors;
    bool Created = false;
    ~JpegDecoding() {
        if (Created) jpeg_destroy_decompress(&Jpeg);
    }
};

// The header: the size it claims checked as the picture is seen, the DCT's reduction chosen.
bool ReadJpegHeader(JpegDecoding& decoding, const DecodeRequest& request, DecodedPixels& pixels,
                    ImportFailure& failure, uint8_t& orientation) {
    jpeg_decompress_struct& jpeg = decoding.Jpeg;
    jpeg_save_markers(&jpeg, ExifMarker, 0xFFFF);
    jpeg_read_header(&jpeg, TRUE);
    orientation = OrientationOf(jpeg);
    const bool across = orientation >= 5;
    const uint32_t width = across ? jpeg.image_height : jpeg.image_width;
    const uint32_t height = across ? jpeg.image_width : jpeg.image_height;
    const uint32_t reduction = ReducedScale(request, width, height);
    failure = CheckClaimedSize(request, width, height, reduction, true);
    if (!failure.empty()) return false;
    pixels.ClaimedWidth = width;
    pixels.ClaimedHeight = height;
    const J_COLOR_SPACE space = jpeg.jpeg_color_space;
    pixels.Cmyk = space == JCS_CMYK || space == JCS_YCCK;
    jpeg.out_color_space = pixels.Cmyk              ? JCS_CMYK
                           : space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                                                    : JCS_RGB;
    jpeg.scale_num = 1;
    jpeg.scale_denom = reduction;
    return true;
}

// Only plain data lives in this frame, for libjpeg leaves it by longjmp.
bool RunJpeg(JpegDecoding& decoding, const FileBytes& file, const DecodeRequest& request,
             DecodedPixels& pixels, ImportFailure& failure, uint8_t& orientation) {
    jpeg_decompress_struct& jpeg = decoding.Jpeg;
    jpeg.err = jpeg_std_error(&decoding.Errors.Manager);
    decoding.Errors.Manager.error_exit = JpegFailed;
    decoding.Errors.Manager.emit_message = JpegMessage;
    decoding.Errors.Manager.output_message = JpegQuiet;
    if (setjmp(decoding.Errors.Jump) != 0) return false;
    jpeg_create_decompress(&jpeg);
    decoding.Created = true;
    jpeg_mem_src(&jpeg, file.Data, file.Size);
    if (!ReadJpegHeader(decoding, request, pixels, failure, orientation)) return true;
    jpeg_start_decompress(&jpeg);
    pixels.Width = jpeg.output_width;
    pixels.Height = jpeg.output_height;
    pixels.Bands = jpeg.output_components;
    const size_t rowBytes = size_t(pixels.Width) * size_t(pixels.Bands);
    pixels.Levels.resize(rowBytes * pixels.Height);
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row = pixels.Levels.data() + rowBytes * jpeg.output_scanline;
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    if (pixels.Cmyk && jpeg.saw_Adobe_marker) {
        for (uint8_t& level : pixels.Levels) level = uint8_t(255 - level);
    }
    jpeg_finish_decompress(&jpeg);
    return true;
}

}  // namespace

ImportFailure DecodeJpeg(int descriptor, const DecodeRequest& request, DecodedPixels& pixels) {
    FileBytes file;
    if (!ReadWholeFile(descriptor, file)) return DamagedPicture;
    JpegDecoding decoding;
    ImportFailure failure;
    uint8_t orientation = 1;
    if (!RunJpeg(decoding, file, request, pixels, failure, orientation)) return DamagedPicture;
    if (!failure.empty()) return failure;
    if (!AllScansPresent(file.Data, file.Size)) return DamagedPicture;
    TurnPixels(orientation, pixels);
    return "";
}
