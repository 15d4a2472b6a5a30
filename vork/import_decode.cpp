// Decoding the pictures vork import takes, with libvips over Debian's libpng, libjpeg-turbo,
// libwebp and libtiff, its own GIF decoder (libnsgif), and ImageMagick for BMP and PCX, which
// libvips does not read itself.
//
// The format is found from the file's first bytes, by the table below, and only that
// format's loader sees the file: no other loader of libvips, and none of ImageMagick's
// other coders, reads anything vork is given. ImageMagick gets the coder's name and the
// open descriptor, never the user's name for the file, whose brackets or colons it would
// read as instructions.
//
// libvips opens a picture by its header and decodes pixels only when they are asked for, so
// the size is checked before anything is decoded. What a browser shows is what comes out:
// 8 bits per level, the 16-bit ones by their high byte, straight alpha, no gamma and no
// colour profile applied; CMYK by the plain formula without a profile.
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstring>

#include "vork/import.h"

namespace {

enum class Loader : uint8_t { Png, Jpeg, Gif, Webp, Tiff, Pnm, Magick };

struct PictureFormat {
    const char* Name;
    Loader Load;
    const char* MagickCoder;  // for Loader::Magick
    bool (*Matches)(const uint8_t* head, size_t length);
};

constexpr size_t HeadBytes = 16;

// The magic's bytes without the string's terminating NUL, which a magic may hold inside.
template <size_t Size>
bool StartsWith(const uint8_t* head, size_t length, size_t offset, const char (&magic)[Size]) {
    constexpr size_t count = Size - 1;
    return offset + count <= length && std::memcmp(head + offset, magic, count) == 0;
}

bool IsPng(const uint8_t* head, size_t length) {
    return StartsWith(head, length, 0, "\x89PNG\r\n\x1a\n");
}
bool IsJpeg(const uint8_t* head, size_t length) {
    return StartsWith(head, length, 0, "\xFF\xD8\xFF");
}
bool IsGif(const uint8_t* head, size_t length) {
    return StartsWith(head, length, 0, "GIF87a") || StartsWith(head, length, 0, "GIF89a");
}
bool IsBmp(const uint8_t* head, size_t length) { return StartsWith(head, length, 0, "BM"); }
bool IsWebp(const uint8_t* head, size_t length) {
    return StartsWith(head, length, 0, "RIFF") && StartsWith(head, length, 8, "WEBP");
}
bool IsTiff(const uint8_t* head, size_t length) {
    return StartsWith(head, length, 0, "II*\0") || StartsWith(head, length, 0, "MM\0*");
}
// P1 to P6: plain and raw bitmaps, grey maps and pixmaps.
bool IsPnm(const uint8_t* head, size_t length) {
    return length >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
}
// Manufacturer 10, a version of 0 to 5, no coding or run-length coding, 1 to 8 bits per pixel.
bool IsPcx(const uint8_t* head, size_t length) {
    constexpr uint8_t PcxManufacturer = 10;
    constexpr uint8_t LatestVersion = 5;
    return length >= 4 && head[0] == PcxManufacturer && head[1] <= LatestVersion && head[2] <= 1 &&
           head[3] >= 1 && head[3] <= 8;
}

constexpr PictureFormat Formats[] = {
    {"PNG", Loader::Png, nullptr, IsPng},    {"JPEG", Loader::Jpeg, nullptr, IsJpeg},
    {"GIF", Loader::Gif, nullptr, IsGif},    {"WebP", Loader::Webp, nullptr, IsWebp},
    {"TIFF", Loader::Tiff, nullptr, IsTiff}, {"PNM", Loader::Pnm, nullptr, IsPnm},
    {"BMP", Loader::Magick, "BMP", IsBmp},   {"PCX", Loader::Magick, "PCX", IsPcx},
};

// The libvips operations the loaders above run as; every other loader stays blocked.
constexpr const char* AllowedLoaders[] = {
    "VipsForeignLoadPng",  "VipsForeignLoadJpeg", "VipsForeignLoadNsgif",  "VipsForeignLoadWebp",
    "VipsForeignLoadTiff", "VipsForeignLoadPpm",  "VipsForeignLoadMagick",
};

constexpr const char* NotAPicture =
    "not a picture vork reads (PNG, JPEG, GIF, BMP, WebP, TIFF, PNM or PCX)";
constexpr const char* Damaged = "the picture is damaged or cut short";

const PictureFormat* FindFormat(int descriptor) {
    uint8_t head[HeadBytes];
    const ssize_t got = pread(descriptor, head, sizeof head, 0);
    if (got <= 0) return nullptr;
    for (const PictureFormat& format : Formats) {
        if (format.Matches(head, size_t(got))) return &format;
    }
    return nullptr;
}

// The images of one decoding, given back together whatever way it ends.
struct ImageChain {
    VipsSource* Source = nullptr;
    std::vector<VipsImage*> Images;

    ImageChain() = default;
    ImageChain(const ImageChain&) = delete;
    ImageChain& operator=(const ImageChain&) = delete;
    ~ImageChain() {
        for (VipsImage* image : Images) g_object_unref(image);
        if (Source != nullptr) g_object_unref(Source);
    }
    VipsImage* Last() const { return Images.back(); }
    // Takes the image a libvips call made, once the call is done; false when it failed.
    bool Take(int status, VipsImage** image) {
        if (status != 0) return false;
        Images.push_back(*image);
        return true;
    }
};

// A truncated file is an error, not a picture with grey or black rows at its end.
bool Open(const PictureFormat& format, int descriptor, ImageChain& chain) {
    VipsImage* image = nullptr;
    if (format.Load == Loader::Magick) {
        const std::string name =
            std::string(format.MagickCoder) + ":/proc/self/fd/" + std::to_string(descriptor);
        return chain.Take(
            vips_magickload(name.c_str(), &image, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr),
            &image);
    }
    chain.Source = vips_source_new_from_descriptor(descriptor);
    if (chain.Source == nullptr) return false;
    int status = -1;
    switch (format.Load) {
        case Loader::Png:
            status = vips_pngload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         "unlimited", TRUE, nullptr);
            break;
        case Loader::Jpeg:
            status = vips_jpegload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                          nullptr);
            break;
        case Loader::Gif:
            status = vips_gifload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         nullptr);
            break;
        case Loader::Webp:
            status = vips_webpload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                          nullptr);
            break;
        case Loader::Tiff:
            status = vips_tiffload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                          nullptr);
            break;
        case Loader::Pnm:
            status = vips_ppmload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         nullptr);
            break;
        case Loader::Magick:
            break;
    }
    return chain.Take(status, &image);
}

ImportFailure CheckSize(const VipsImage* image) {
    const uint64_t width = uint64_t(image->Xsize);
    const uint64_t height = uint64_t(image->Ysize);
    if (width > MostSide || height > MostSide || width * height > MostPixels) {
        return "the picture claims " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels; vork takes at most " + std::to_string(MostSide) + " a side and " +
               std::to_string(MostPixels) + " in all";
    }
    return "";
}

// The pixels of the turned picture as 8-bit levels, in the bands it has.
bool ToEightBits(ImageChain& chain) {
    VipsImage* image = nullptr;
    if (!chain.Take(vips_autorot(chain.Last(), &image, nullptr), &image)) return false;
    const VipsBandFormat format = chain.Last()->BandFmt;
    if (format == VIPS_FORMAT_UCHAR) return true;
    if (format == VIPS_FORMAT_USHORT &&
        !chain.Take(vips_rshift_const1(chain.Last(), &image, 8, nullptr), &image))
        return false;
    return chain.Take(vips_cast_uchar(chain.Last(), &image, nullptr), &image);
}

uint8_t Scale(uint32_t level, uint32_t factor) { return uint8_t((level * factor + 127) / 255); }

// Grey, grey and alpha, RGB, RGBA, CMYK and CMYK with alpha, to RGBA.
bool ToRgba(const uint8_t* pixels, size_t count, int bands, bool cmyk, std::vector<uint8_t>& rgba) {
    rgba.resize(count * 4);
    uint8_t* out = rgba.data();
    for (size_t i = 0; i < count; ++i, pixels += bands, out += 4) {
        if (cmyk && bands >= 4) {
            const uint32_t white = 255u - pixels[3];
            for (int c = 0; c < 3; ++c) out[c] = Scale(255u - pixels[c], white);
            out[3] = bands >= 5 ? pixels[4] : 255;
        } else if (bands <= 2) {
            out[0] = out[1] = out[2] = pixels[0];
            out[3] = bands == 2 ? pixels[1] : 255;
        } else {
            std::memcpy(out, pixels, 3);
            out[3] = bands >= 4 ? pixels[3] : 255;
        }
    }
    return true;
}

bool HasAlpha(int bands, bool cmyk) { return cmyk ? bands >= 5 : bands == 2 || bands >= 4; }

}  // namespace

bool StartDecoding(const char* programName) {
    if (VIPS_INIT(programName) != 0) return false;
    // A damaged picture is refused with one line of vork's own; the library's warnings about
    // it would only repeat that in its own words.
    g_log_set_handler(
        "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    // Each picture is decoded once; nothing is worth keeping for a second.
    vips_cache_set_max(0);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : AllowedLoaders) vips_operation_block_set(loader, FALSE);
    return true;
}

ImportFailure DecodePicture(int descriptor, const uint8_t background[3], uint16_t threads,
                            RgbPicture& picture) {
    const PictureFormat* format = FindFormat(descriptor);
    if (format == nullptr) return NotAPicture;
    vips_concurrency_set(threads);
    ImageChain chain;
    if (!Open(*format, descriptor, chain)) {
        vips_error_clear();
        return Damaged;
    }
    ImportFailure failure = CheckSize(chain.Last());
    if (!failure.empty()) return failure;
    const bool cmyk = chain.Last()->Type == VIPS_INTERPRETATION_CMYK;
    if (!ToEightBits(chain)) {
        vips_error_clear();
        return Damaged;
    }
    VipsImage* image = chain.Last();
    // The turn keeps the pixel count; the check above still holds.
    const int bands = image->Bands;
    if (bands < 1 || bands > (cmyk ? 5 : 4)) {
        return "a picture of " + std::to_string(bands) + " channels, which vork does not take";
    }
    size_t bytes = 0;
    void* memory = vips_image_write_to_memory(image, &bytes);
    if (memory == nullptr) {
        vips_error_clear();
        return Damaged;
    }
    const size_t count = size_t(image->Xsize) * size_t(image->Ysize);
    const uint8_t* pixels = static_cast<const uint8_t*>(memory);
    picture.Width = uint32_t(image->Xsize);
    picture.Height = uint32_t(image->Ysize);
    if (bands == 3 && !cmyk) {
        picture.Pixels.assign(pixels, pixels + count * 3);
    } else {
        std::vector<uint8_t> rgba;
        ToRgba(pixels, count, bands, cmyk, rgba);
        g_free(memory);
        memory = nullptr;
        if (HasAlpha(bands, cmyk)) {
            CompositeOver(rgba.data(), picture.Width, picture.Height, background, picture);
        } else {
            picture.Pixels.resize(count * 3);
            for (size_t i = 0; i < count; ++i) std::memcpy(&picture.Pixels[i * 3], &rgba[i * 4], 3);
        }
    }
    g_free(memory);
    return "";
}

ImportFailure FitPicture(uint32_t width, uint32_t height, RgbPicture& picture) {
    if (width == 0 || height == 0) return "";
    if (picture.Width <= width && picture.Height <= height) return "";
    // The side that meets its bound first decides; the other keeps the aspect ratio, rounded.
    uint64_t fitWidth = width;
    uint64_t fitHeight = height;
    if (uint64_t(picture.Width) * height > uint64_t(picture.Height) * width) {
        fitHeight = (uint64_t(picture.Height) * width * 2 + picture.Width) / (2 * picture.Width);
    } else {
        fitWidth = (uint64_t(picture.Width) * height * 2 + picture.Height) / (2 * picture.Height);
    }
    if (fitWidth == 0) fitWidth = 1;
    if (fitHeight == 0) fitHeight = 1;

    ImageChain chain;
    VipsImage* image =
        vips_image_new_from_memory(picture.Pixels.data(), picture.Pixels.size(), int(picture.Width),
                                   int(picture.Height), 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) return "the picture cannot be scaled";
    chain.Images.push_back(image);
    // A scale a little above the exact one, so that rounding gives the size wanted exactly.
    const double horizontal = (double(fitWidth) + 0.25) / picture.Width;
    const double vertical = (double(fitHeight) + 0.25) / picture.Height;
    if (!chain.Take(vips_resize(chain.Last(), &image, horizontal, "vscale", vertical, "kernel",
                                VIPS_KERNEL_LANCZOS3, nullptr),
                    &image) ||
        !chain.Take(vips_cast_uchar(chain.Last(), &image, nullptr), &image)) {
        vips_error_clear();
        return "the picture cannot be scaled";
    }
    size_t bytes = 0;
    void* memory = vips_image_write_to_memory(chain.Last(), &bytes);
    if (memory == nullptr) {
        vips_error_clear();
        return "the picture cannot be scaled";
    }
    const uint8_t* pixels = static_cast<const uint8_t*>(memory);
    picture.Width = uint32_t(chain.Last()->Xsize);
    picture.Height = uint32_t(chain.Last()->Ysize);
    picture.Pixels.assign(pixels, pixels + bytes);
    g_free(memory);
    return "";
}
