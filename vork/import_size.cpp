// The sizes a picture may claim, and the size it takes in the fit box.
#include "vork/import.h"
#include "vork/import_decoders.h"

void FittedSize(const DecodeRequest& request, uint32_t width, uint32_t height, uint32_t& fitWidth,
                uint32_t& fitHeight) {
    fitWidth = width;
    fitHeight = height;
    const uint64_t boxWidth = request.FitWidth, boxHeight = request.FitHeight;
    if (boxWidth == 0 || boxHeight == 0 || width == 0 || height == 0) return;
    if (width <= boxWidth && height <= boxHeight) return;
    // The side that meets its bound first decides; the other keeps the aspect ratio, rounded.
    uint64_t newWidth = boxWidth, newHeight = boxHeight;
    if (uint64_t(width) * boxHeight > uint64_t(height) * boxWidth) {
        newHeight = (uint64_t(height) * boxWidth * 2 + width) / (2 * uint64_t(width));
    } else {
        newWidth = (uint64_t(width) * boxHeight * 2 + height) / (2 * uint64_t(height));
    }
    fitWidth = uint32_t(newWidth == 0 ? 1 : newWidth);
    fitHeight = uint32_t(newHeight == 0 ? 1 : newHeight);
}

uint32_t ReducedScale(const DecodeRequest& request, uint32_t width, uint32_t height) {
    uint32_t fitWidth = 0, fitHeight = 0;
    FittedSize(request, width, height, fitWidth, fitHeight);
    uint32_t scale = 1;
    while (scale < 8 && width / (scale * 2) >= fitWidth && height / (scale * 2) >= fitHeight)
        scale *= 2;
    return scale;
}

ImportFailure CheckClaimedSize(const DecodeRequest& request, uint64_t width, uint64_t height,
                               uint32_t reduction, bool reducible) {
    if (width == 0 || height == 0) return DamagedPicture;
    const uint64_t held =
        (width + reduction - 1) / reduction * ((height + reduction - 1) / reduction);
    if (width > MostSide || height > MostSide || held > MostPixels) {
        const std::string claim = "the picture claims " + std::to_string(width) + "x" +
                                  std::to_string(height) + " pixels; vork takes at most " +
                                  std::to_string(MostSide) + " a side and " +
                                  std::to_string(MostPixels) + " in all";
        // A fit box helps only a picture that is shrunk as it is decoded, within the sides.
        const bool fits = width <= MostSide && height <= MostSide;
        return reducible && fits && request.FitWidth == 0
                   ? claim + "; use --fit, for example --fit 1280x1024"
                   : claim;
    }
    if (request.CheckCanvas == nullptr) return "";
    uint32_t fitWidth = 0, fitHeight = 0;
    FittedSize(request, uint32_t(width), uint32_t(height), fitWidth, fitHeight);
    return request.CheckCanvas(fitWidth, fitHeight);
}
