// The pictures that libvips still decodes for vork import (WebP; TIFF; PNM; BMP and PCX by
// ImageMagick, which libvips does not read itself; a GIF that vork's own reader leaves to it,
// by libnsgif), and the scaling of --fit. vork-import loads this as a module of its own only
// when a picture needs it, so that a PNG, JPEG or GIF is converted without libvips and the
// libraries under it.
//
// Only the loader of the format found sees the file: no other loader of libvips, and none of
// ImageMagick's other coders, reads anything vork is given. ImageMagick gets the coder's name
// and the open descriptor, never the user's name for the file, whose brackets or colons it
// would read as instructions.
//
// libvips opens a picture by its header and decodes pixels only when they are asked for, so
// the size is checked before anything is decoded. The pixels are asked for on one thread, so
// that a loader's error is never lost among others: a damaged file is refused on every run.
// A TIFF, PNM or WebP larger than its fit box is opened a second time as a stream of rows from
// the top and shrunk on its way in, so that the picture the file holds is never held whole.
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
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

// The file as libvips reads a stream of it: by pread from where it last stopped, never mapped,
// so that the rows it has passed do not stay in memory.
struct FileReader {
    int Descriptor = -1;
    gint64 At = 0;
};

gint64 ReadFile(VipsSourceCustom*, void* buffer, gint64 length, FileReader* reader) {
    const ssize_t got = pread(reader->Descriptor, buffer, size_t(length), off_t(reader->At));
    if (got < 0) return -1;
    reader->At += got;
    return got;
}

gint64 SeekFile(VipsSourceCustom*, gint64 offset, int whence, FileReader* reader) {
    struct stat status;
    if (whence == SEEK_END && fstat(reader->Descriptor, &status) != 0) return -1;
    const gint64 from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->At : status.st_size;
    if (from + offset < 0) return -1;
    reader->At = from + offset;
    return reader->At;
}

// The images of one decoding, given back together whatever way it ends.
struct ImageChain {
    FileReader Reader;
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

// How a file is opened: whole, for pixels asked for in any order, or as a stream of rows from
// the top, shrunk by the loader itself where it can (WebP).
struct Opening {
    bool Sequential = false;
    double Scale = 1;
};

// A truncated file is an error, not a picture with grey or black rows at its end.
bool Open(VipsLoader loader, const char* magickCoder, int descriptor, const Opening& opening,
          ImageChain& chain) {
    VipsImage* image = nullptr;
    if (loader == VipsLoader::Magick) {
        const std::string name =
            std::string(magickCoder) + ":/proc/self/fd/" + std::to_string(descriptor);
        return chain.Take(
            vips_magickload(name.c_str(), &image, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr),
            &image);
    }
    if (opening.Sequential) {
        chain.Reader.Descriptor = descriptor;
        VipsSourceCustom* custom = vips_source_custom_new();
        g_signal_connect(custom, "read", G_CALLBACK(ReadFile), &chain.Reader);
        g_signal_connect(custom, "seek", G_CALLBACK(SeekFile), &chain.Reader);
        chain.Source = VIPS_SOURCE(custom);
    } else {
        chain.Source = vips_source_new_from_descriptor(descriptor);
    }
    if (chain.Source == nullptr) return false;
    const VipsAccess access = opening.Sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM;
    int status = -1;
    switch (loader) {
        case VipsLoader::Gif:
            status = vips_gifload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         nullptr);
            break;
        case VipsLoader::Webp:
            status = opening.Scale == 1 ? vips_webpload_source(chain.Source, &image, "fail_on",
                                                               VIPS_FAIL_ON_TRUNCATED, nullptr)
                                        : vips_webpload_source(chain.Source, &image, "fail_on",
                                                               VIPS_FAIL_ON_TRUNCATED, "scale",
                                                               opening.Scale, nullptr);
            break;
        case VipsLoader::Tiff:
            status = vips_tiffload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                          "access", access, nullptr);
            break;
        case VipsLoader::Pnm:
            status = vips_ppmload_source(chain.Source, &image, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                         "access", access, nullptr);
            break;
        case VipsLoader::Magick:
            break;
    }
    return chain.Take(status, &image);
}

// The loaders that give their rows from the top in bounded memory, or shrink as they decode:
// a picture of these larger than its fit box is shrunk on its way in.
bool Streams(VipsLoader loader) {
    return loader == VipsLoader::Webp || loader == VipsLoader::Tiff || loader == VipsLoader::Pnm;
}

// The pixels of the picture as 8-bit levels, in the bands it has.
bool ToEightBits(ImageChain& chain) {
    VipsImage* image = nullptr;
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

// The 8-bit picture of chain shrunk by reduction a side as its rows come from the top, one
// strip of a row of blocks at a time, into a picture in memory that keeps the orientation.
bool ShrinkRows(ImageChain& chain, uint32_t reduction, bool cmyk, int orientation) {
    VipsImage* image = chain.Last();
    const uint32_t width = uint32_t(image->Xsize), height = uint32_t(image->Ysize);
    const uint32_t bands = uint32_t(image->Bands);
    const bool alpha = cmyk ? bands == 5 : bands == 2 || bands == 4;
    Blocks blocks;
    StartBlocks(blocks, width, height, bands, alpha, reduction, false);
    const size_t rowBytes = size_t(blocks.Width) * bands;
    std::vector<uint8_t> levels(rowBytes * blocks.Height);
    VipsRegion* region = vips_region_new(image);
    for (uint32_t blockRow = 0; blockRow < blocks.Height; ++blockRow) {
        const uint32_t top = blockRow * reduction, rows = std::min(reduction, height - top);
        const VipsRect strip = {0, int(top), int(width), int(rows)};
        if (vips_region_prepare(region, &strip) != 0 || HeaderRefused) {
            g_object_unref(region);
            return false;
        }
        for (uint32_t y = top; y < top + rows; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(VIPS_REGION_ADDR(region, 0, y));
            AddPixels(blocks, row, y, 0, 1, width);
        }
        MakeBlockRow(blocks, blockRow, levels.data() + rowBytes * blockRow);
    }
    g_object_unref(region);
    VipsImage* shrunk =
        vips_image_new_from_memory_copy(levels.data(), levels.size(), int(blocks.Width),
                                        int(blocks.Height), int(bands), VIPS_FORMAT_UCHAR);
    if (shrunk == nullptr) return false;
    vips_image_set_int(shrunk, VIPS_META_ORIENTATION, orientation);
    chain.Images.push_back(shrunk);
    return true;
}

// The levels of the last image of chain, turned as the file says the picture is seen.
ImportFailure TakeLevels(ImageChain& chain, bool cmyk, DecodedPixels& pixels) {
    VipsImage* image = nullptr;
    if (!chain.Take(vips_autorot(chain.Last(), &image, nullptr), &image)) return Refused();
    image = chain.Last();
    // The turn keeps the pixel count; the size checked still holds.
    pixels.Cmyk = cmyk;
    pixels.Bands = image->Bands;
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

ImportFailure Decode(int descriptor, VipsLoader loader, const char* magickCoder,
                     const DecodeRequest& request, DecodedPixels& pixels) {
    vips_concurrency_set(1);
    HeaderRefused = false;
    ImageChain chain;
    if (!Open(loader, magickCoder, descriptor, Opening(), chain) || HeaderRefused) return Refused();
    const VipsImage* header = chain.Last();
    const bool cmyk = header->Type == VIPS_INTERPRETATION_CMYK;
    const bool across = vips_image_get_orientation_swap(const_cast<VipsImage*>(header)) != 0;
    const uint32_t seenWidth = uint32_t(across ? header->Ysize : header->Xsize);
    const uint32_t seenHeight = uint32_t(across ? header->Xsize : header->Ysize);
    const uint32_t reduction =
        Streams(loader) ? ReducedScale(request, seenWidth, seenHeight, MostBlockSide) : 1;
    ImportFailure failure =
        CheckClaimedSize(request, seenWidth, seenHeight, reduction, Streams(loader));
    if (!failure.empty()) return failure;
    if (header->Bands < 1 || header->Bands > (cmyk ? 5 : 4))
        return "a picture of " + std::to_string(header->Bands) +
               " channels, which vork does not take";
    if (reduction == 1) {
        if (!ToEightBits(chain) || HeaderRefused) return Refused();
        return TakeLevels(chain, cmyk, pixels);
    }

    // Opened again, as a stream of rows, and shrunk on its way in: only a few rows of the
    // picture the file holds are in memory at a time. WebP's loader shrinks it itself.
    const int orientation = vips_image_get_orientation(const_cast<VipsImage*>(header));
    ImageChain rows;
    Opening opening;
    opening.Sequential = true;
    if (loader == VipsLoader::Webp) opening.Scale = 1.0 / reduction;
    if (!Open(loader, magickCoder, descriptor, opening, rows) || HeaderRefused ||
        !ToEightBits(rows) || HeaderRefused)
        return Refused();
    // libwebp does not shrink an animation: its first frame comes whole, and is taken only
    // within the limit, as a picture that is not shrunk.
    const uint64_t shrunkWidth = (uint64_t(header->Xsize) + reduction - 1) / reduction;
    if (loader == VipsLoader::Webp && uint64_t(rows.Last()->Xsize) > shrunkWidth + 1) {
        failure = CheckClaimedSize(request, seenWidth, seenHeight);
        if (!failure.empty()) return failure;
    }
    if (loader != VipsLoader::Webp && !ShrinkRows(rows, reduction, cmyk, orientation))
        return Refused();
    VipsImage* shrunk = vips_image_copy_memory(rows.Last());
    if (shrunk == nullptr || HeaderRefused) {
        if (shrunk != nullptr) g_object_unref(shrunk);
        return Refused();
    }
    ImageChain held;
    held.Images.push_back(shrunk);
    failure = TakeLevels(held, cmyk, pixels);
    pixels.ClaimedWidth = seenWidth;
    pixels.ClaimedHeight = seenHeight;
    return failure;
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
