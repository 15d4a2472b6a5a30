// The pictures that libvips still decodes for vork import (GIF by its own decoder, libnsgif;
// WebP; TIFF; PNM; BMP and PCX by ImageMagick, which libvips does not read itself), and the
// scaling of --fit. vork-import loads this as a module of its own only when a picture needs
// it, so that a PNG or a JPEG is converted without libvips and the libraries under it.
//
// Only the loader of the format found sees the file: no other loader of libvips, and none of
// ImageMagick's other coders, reads anything vork is given. ImageMagick gets the coder's name
// and the open descriptor, never the user's name for the file, whose brackets or colons it
// would read as instructions.
//
// libvips opens a picture by its header and decodes pixels only when they are asked for, so
// the size is checked before anything is decoded. The pixels are asked for on one thread, so
// that a loader's error is never lost among others: a damaged file is refused on every run.
#include <vips/vips.h>

#include <atomic>
#include <cstring>

#include "vork/import.h"
#include "vork/import_decoders.h"

namespace {

// The libvips operations the loaders above run as; every other loader stays blocked.
constexpr const char* AllowedLoaders[] = {
    "VipsForeignLoadNsgif", "VipsForeignLoadWebp",   "VipsForeignLoadTiff",
    "VipsForeignLoadPpm",   "VipsForeignLoadMagick",
};

// Set when GObject refuses a value that a loader takes from the header, such as a width of
// 0 in a PNM header: the loader then goes on with the property's default, and the picture it
// gives is not the file's.
std::atomic<bool> HeaderRefused{false};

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
bool Open(VipsLoader loader, const char* magickCoder, int descriptor, ImageChain& chain) {
    VipsImage* image = nullptr;
    if (loader == VipsLoader::Magick) {
        const std::string name =
            std::string(magickCoder) + ":/proc/self/fd/" + std::to_string(descriptor);
        return chain.Take(
            vips_magickload(name.c_str(), &image, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr),
            &image);
    }
    chain.Source = vips_source_new_from_descriptor(descriptor);
    if (chain.Source == nullptr) return false;
    int status = -1;
    switch (loader) {
        case VipsLoader::Gif:
            status = vips_gifload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         nullptr);
            break;
        case VipsLoader::Webp:
            status = vips_webpload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                          nullptr);
            break;
        case VipsLoader::Tiff:
            status = vips_tiffload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                          nullptr);
            break;
        case VipsLoader::Pnm:
            status = vips_ppmload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         nullptr);
            break;
        case VipsLoader::Magick:
            break;
    }
    return chain.Take(status, &image);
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

ImportFailure Refused() {
    vips_error_clear();
    return DamagedPicture;
}

bool Start(const char* programName) {
    if (VIPS_INIT(programName) != 0) return false;
    // A damaged picture is refused with one line of vork's own; the library's warnings about
    // it would only repeat that in its own words.
    constexpr GLogLevelFlags Quiet =
        GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO);
    g_log_set_handler(
        "VIPS", Quiet, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    g_log_set_handler(
        "GLib-GObject", Quiet,
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { HeaderRefused = true; },
        nullptr);
    // Each picture is decoded once; nothing is worth keeping for a second.
    vips_cache_set_max(0);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : AllowedLoaders) vips_operation_block_set(loader, FALSE);
    return true;
}

ImportFailure Decode(int descriptor, VipsLoader loader, const char* magickCoder,
                     const DecodeRequest& request, DecodedPixels& pixels) {
    vips_concurrency_set(1);
    HeaderRefused = false;
    ImageChain chain;
    if (!Open(loader, magickCoder, descriptor, chain) || HeaderRefused) return Refused();
    ImportFailure failure =
        CheckClaimedSize(request, uint64_t(chain.Last()->Xsize), uint64_t(chain.Last()->Ysize));
    if (!failure.empty()) return failure;
    pixels.Cmyk = chain.Last()->Type == VIPS_INTERPRETATION_CMYK;
    if (!ToEightBits(chain) || HeaderRefused) return Refused();
    VipsImage* image = chain.Last();
    // The turn keeps the pixel count; the check above still holds.
    pixels.Bands = image->Bands;
    if (pixels.Bands < 1 || pixels.Bands > (pixels.Cmyk ? 5 : 4)) {
        return "a picture of " + std::to_string(pixels.Bands) +
               " channels, which vork does not take";
    }
    size_t bytes = 0;
    void* memory = vips_image_write_to_memory(image, &bytes);
    if (memory == nullptr || HeaderRefused) {
        g_free(memory);
        return Refused();
    }
    const uint8_t* levels = static_cast<const uint8_t*>(memory);
    pixels.Width = uint32_t(image->Xsize);
    pixels.Height = uint32_t(image->Ysize);
    pixels.Levels.assign(levels, levels + bytes);
    g_free(memory);
    return "";
}

ImportFailure Fit(uint32_t fitWidth, uint32_t fitHeight, uint16_t threads, RgbPicture& picture) {
    vips_concurrency_set(threads);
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

constexpr VipsDecoding Calls = {Start, Decode, Fit};

}  // namespace

extern "C" const VipsDecoding* VorkVipsDecoding() { return &Calls; }
