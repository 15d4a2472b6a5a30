// Decoding the pictures vork import takes. PNG and JPEG, nearly every picture there is, are
// decoded straight by libpng and libjpeg-turbo, a still WebP by libwebp, and GIF by vork's own
// reader; the other formats, and the scaling of --fit, by libvips, in a module that is loaded
// only for them (vork/import_vips.cpp).
//
// The format is found from the file's first bytes, by the table below, and only that
// format's decoder sees the file. What a browser shows is what comes out: 8 bits per level,
// the 16-bit ones by their high byte, straight alpha, no gamma and no colour profile applied;
// CMYK by the plain formula without a profile.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "vork/import.h"
#include "vork/import_decoders.h"

namespace {

enum class Decoder : uint8_t { Png, Jpeg, Gif, Webp, Vips };

struct PictureFormat {
    const char* Name;
    Decoder Decode;
    VipsLoader Loader;    // for Decoder::Vips, and a GIF left to libvips
    MagickFormat Magick;  // for VipsLoader::Magick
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
    {"PNG", Decoder::Png, VipsLoader::Magick, MagickFormat::None, IsPng},
    {"JPEG", Decoder::Jpeg, VipsLoader::Magick, MagickFormat::None, IsJpeg},
    {"GIF", Decoder::Gif, VipsLoader::Gif, MagickFormat::None, IsGif},
    {"WebP", Decoder::Webp, VipsLoader::Webp, MagickFormat::None, IsWebp},
    {"TIFF", Decoder::Vips, VipsLoader::Tiff, MagickFormat::None, IsTiff},
    {"PNM", Decoder::Vips, VipsLoader::Pnm, MagickFormat::None, IsPnm},
    {"BMP", Decoder::Vips, VipsLoader::Magick, MagickFormat::Bmp, IsBmp},
    {"PCX", Decoder::Vips, VipsLoader::Magick, MagickFormat::Pcx, IsPcx},
};

constexpr const char* NotAPicture =
    "not a picture vork reads (PNG, JPEG, GIF, BMP, WebP, TIFF, PNM or PCX)";
constexpr const char* VipsMissing = "the picture library libvips cannot be started";

const PictureFormat* FindFormat(int descriptor) {
    uint8_t head[HeadBytes];
    const ssize_t got = pread(descriptor, head, sizeof head, 0);
    if (got <= 0) return nullptr;
    for (const PictureFormat& format : Formats) {
        if (format.Matches(head, size_t(got))) return &format;
    }
    return nullptr;
}

const char* ProgramName = "vork";

uint8_t Scale(uint32_t level, uint32_t factor) { return uint8_t((level * factor + 127) / 255); }

// Grey, grey and alpha, RGB, RGBA, CMYK and CMYK with alpha, to RGBA.
void ToRgba(const uint8_t* pixels, size_t count, int bands, bool cmyk, std::vector<uint8_t>& rgba) {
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
}

bool HasAlpha(int bands, bool cmyk) { return cmyk ? bands >= 5 : bands == 2 || bands >= 4; }

// The decoded levels as RGB, alpha laid over the background.
void ToRgb(DecodedPixels& decoded, const uint8_t background[3], RgbPicture& picture) {
    const size_t count = size_t(decoded.Width) * decoded.Height;
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    if (decoded.Bands == 3 && !decoded.Cmyk) {
        picture.Pixels = std::move(decoded.Levels);
        return;
    }
    std::vector<uint8_t> rgba;
    ToRgba(decoded.Levels.data(), count, decoded.Bands, decoded.Cmyk, rgba);
    decoded.Levels = std::vector<uint8_t>();
    if (HasAlpha(decoded.Bands, decoded.Cmyk)) {
        CompositeOver(rgba.data(), picture.Width, picture.Height, background, picture);
        return;
    }
    picture.Pixels.resize(count * 3);
    for (size_t i = 0; i < count; ++i) std::memcpy(&picture.Pixels[i * 3], &rgba[i * 4], 3);
}

// The file's own pixels: the decoder of its format, and what libvips would not check itself.
ImportFailure DecodeLevels(int descriptor, const PictureFormat& format,
                           const DecodeRequest& request, DecodedPixels& decoded) {
    if (format.Decode == Decoder::Png) return DecodePng(descriptor, request, decoded);
    if (format.Decode == Decoder::Jpeg) return DecodeJpeg(descriptor, request, decoded);
    uint32_t screenWidth = 0, screenHeight = 0;
    ImportFailure failure;
    // GIF and a still WebP are decoded here, and a BMP larger than its box is shrunk here, which
    // ImageMagick would hold whole; libvips takes what these decoders leave to it.
    const bool bmp = format.Magick == MagickFormat::Bmp;
    if (bmp || format.Decode == Decoder::Gif || format.Decode == Decoder::Webp) {
        bool taken = false;
        failure = bmp ? DecodeShrunkBmp(descriptor, request, decoded, taken)
                  : format.Decode == Decoder::Gif ? DecodeGif(descriptor, request, decoded, taken)
                                                  : DecodeWebp(descriptor, request, decoded, taken);
        if (taken || !failure.empty()) return failure;
    }
    if (format.Loader == VipsLoader::Pnm) failure = CheckPnm(descriptor, request);
    if (format.Loader == VipsLoader::Gif)
        failure = CheckGif(descriptor, request, screenWidth, screenHeight);
    if (format.Magick != MagickFormat::None)
        failure = CheckMagickHeader(descriptor, format.Magick, request);
    if (!failure.empty()) return failure;
    const VipsDecoding* vips = UseVips();
    if (vips == nullptr) return VipsMissing;
    failure = vips->Decode(descriptor, format.Loader, MagickCoders[size_t(format.Magick)], request,
                           decoded);
    // libnsgif widens the canvas to hold a frame that lies outside it: not the file's picture.
    if (failure.empty() && format.Loader == VipsLoader::Gif &&
        (decoded.Width != screenWidth || decoded.Height != screenHeight))
        return DamagedPicture;
    return failure;
}

}  // namespace

FileBytes::~FileBytes() {
    if (Mapped) munmap(const_cast<uint8_t*>(Data), Size);
}

void FileBytes::GiveBackBefore(size_t at) const {
    constexpr size_t Step = size_t(1) << 20;
    if (!Mapped || at < Kept + 2 * Step) return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t end = (at - Step) / page * page;
    if (madvise(const_cast<uint8_t*>(Data) + Kept, end - Kept, MADV_DONTNEED) == 0) Kept = end;
}

bool ReadWholeFile(int descriptor, FileBytes& bytes) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return false;
    bytes.Size = size_t(status.st_size);
    void* mapped = mmap(nullptr, bytes.Size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped != MAP_FAILED) {
        bytes.Data = static_cast<const uint8_t*>(mapped);
        bytes.Mapped = true;
        return true;
    }
    bytes.Read.resize(bytes.Size);
    size_t done = 0;
    while (done < bytes.Size) {
        const ssize_t got =
            pread(descriptor, bytes.Read.data() + done, bytes.Size - done, off_t(done));
        if (got <= 0) return false;
        done += size_t(got);
    }
    bytes.Data = bytes.Read.data();
    return true;
}

const VipsDecoding* UseVips() {
    static const VipsDecoding* started = nullptr;
    static bool tried = false;
    if (tried) return started;
    tried = true;
#ifdef VORK_VIPS_MODULE
    // Beside vork-import, in the build tree and where it is installed.
    constexpr const char* VipsModuleName = "vork-import-vips.so";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return nullptr;
    std::string path(self, size_t(length));
    path = path.substr(0, path.rfind('/') + 1) + VipsModuleName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    auto entry = reinterpret_cast<const VipsDecoding* (*)()>(dlsym(module, "VorkVipsDecoding"));
    const VipsDecoding* vips = entry != nullptr ? entry() : nullptr;
#else
    const VipsDecoding* vips = VorkVipsDecoding();
#endif
    if (vips != nullptr && vips->Start(ProgramName)) started = vips;
    return started;
}

bool NeedsVips(const std::string& picture) {
    const int descriptor = open(picture.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return false;
    const PictureFormat* format = FindFormat(descriptor);
    close(descriptor);
    // A GIF or an animated WebP that vork's decoders leave to libvips has it started then.
    return format != nullptr && format->Decode == Decoder::Vips;
}

bool StartDecoding(const char* programName, bool needsVips) {
    ProgramName = programName;
    return !needsVips || UseVips() != nullptr;
}

ImportFailure DecodePicture(int descriptor, const DecodeRequest& request, RgbPicture& picture) {
    const PictureFormat* format = FindFormat(descriptor);
    if (format == nullptr) return NotAPicture;
    DecodedPixels decoded;
    ImportFailure failure = DecodeLevels(descriptor, *format, request, decoded);
    if (!failure.empty()) return failure;
    if (decoded.ClaimedWidth == 0) {
        decoded.ClaimedWidth = decoded.Width;
        decoded.ClaimedHeight = decoded.Height;
    }
    ToRgb(decoded, request.Background, picture);

    // The fitted size follows from the size the header claimed, however far the decoder
    // shrank the picture on its way.
    uint32_t fitWidth = 0, fitHeight = 0;
    FittedSize(request, decoded.ClaimedWidth, decoded.ClaimedHeight, fitWidth, fitHeight);
    if (fitWidth == picture.Width && fitHeight == picture.Height) return "";
    const VipsDecoding* vips = UseVips();
    if (vips == nullptr) return VipsMissing;
    return vips->Fit(fitWidth, fitHeight, request.Threads, picture);
}
