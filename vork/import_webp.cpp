// A still WebP, decoded by libwebp: the container's chunks found by libwebp's demuxer, the
// orientation taken from its EXIF chunk, and the frame decoded in one call, into the levels
// themselves. RGB for an opaque picture, RGBA where the container says it has alpha. A
// picture larger than its fit box is shrunk by libwebp's own scaler while it decodes, to the
// sides rounded to the nearest (half to even). An animation is left to libvips, which lays
// its frames over each other.
//
// The demuxer reads only the chunks' headers, every length checked against the file, so the
// size is checked before any pixel is decoded; a file that is cut short or whose chunks do not
// add up is damaged, and so is a frame that libwebp cannot decode whole.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cmath>

#include "vork/import_decoders.h"

namespace {

// The demuxer of a file, given back however the decoding ends.
struct Demuxer {
    WebPDemuxer* Parsed = nullptr;
    WebPIterator Frame = {};
    bool HasFrame = false;

    Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() {
        if (HasFrame) WebPDemuxReleaseIterator(&Frame);
        WebPDemuxDelete(Parsed);
    }
};

uint8_t Orientation(const Demuxer& demuxer, uint32_t flags) {
    if ((flags & EXIF_FLAG) == 0) return 1;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demuxer.Parsed, "EXIF", 1, &chunk)) return 1;
    const uint8_t orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

bool Across(uint8_t orientation) { return orientation >= 5 && orientation <= 8; }

// A side shrunk by reduction, rounded to the nearest and half to even.
uint32_t Shrunk(uint32_t side, uint32_t reduction) {
    return uint32_t(std::nearbyint(double(side) / reduction));
}

}  // namespace

ImportFailure DecodeWebp(int descriptor, const DecodeRequest& request, DecodedPixels& pixels,
                         bool& taken) {
    taken = true;
    FileBytes file;
    if (!ReadWholeFile(descriptor, file)) return DamagedPicture;
    Demuxer demuxer;
    const WebPData data = {file.Data, file.Size};
    demuxer.Parsed = WebPDemux(&data);
    if (demuxer.Parsed == nullptr) return DamagedPicture;
    const uint32_t flags = WebPDemuxGetI(demuxer.Parsed, WEBP_FF_FORMAT_FLAGS);
    if ((flags & ANIMATION_FLAG) != 0) {
        taken = false;
        return "";
    }
    const uint32_t width = WebPDemuxGetI(demuxer.Parsed, WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demuxer.Parsed, WEBP_FF_CANVAS_HEIGHT);
    const uint8_t orientation = Orientation(demuxer, flags);
    const uint32_t seenWidth = Across(orientation) ? height : width;
    const uint32_t seenHeight = Across(orientation) ? width : height;
    const uint32_t reduction = ReducedScale(request, seenWidth, seenHeight, MostBlockSide);
    ImportFailure failure = CheckClaimedSize(request, seenWidth, seenHeight, reduction, true);
    if (!failure.empty()) return failure;
    demuxer.HasFrame = WebPDemuxGetFrame(demuxer.Parsed, 1, &demuxer.Frame) != 0;
    if (!demuxer.HasFrame) return DamagedPicture;

    const uint32_t outWidth = Shrunk(width, reduction), outHeight = Shrunk(height, reduction);
    if (outWidth == 0 || outHeight == 0) return DamagedPicture;
    const bool alpha = (flags & ALPHA_FLAG) != 0;
    const int bands = alpha ? 4 : 3;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return DamagedPicture;
    if (reduction > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = int(outWidth);
        config.options.scaled_height = int(outHeight);
    }
    pixels.Levels.assign(size_t(outWidth) * outHeight * bands, 0);
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.Levels.data();
    config.output.u.RGBA.stride = int(outWidth) * bands;
    config.output.u.RGBA.size = pixels.Levels.size();
    const VP8StatusCode status =
        WebPDecode(demuxer.Frame.fragment.bytes, demuxer.Frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK || config.output.width != int(outWidth) ||
        config.output.height != int(outHeight)) {
        pixels.Levels = std::vector<uint8_t>();
        return DamagedPicture;
    }
    pixels.Width = outWidth;
    pixels.Height = outHeight;
    pixels.Bands = bands;
    TurnPixels(orientation, pixels);
    if (reduction > 1) {
        pixels.ClaimedWidth = seenWidth;
        pixels.ClaimedHeight = seenHeight;
    }
    return "";
}
