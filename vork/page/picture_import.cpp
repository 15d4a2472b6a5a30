// Pictures the browser decodes (PNG, JPEG, GIF, WebP, BMP), brought to at most 255 colours by
// the colour library exactly as vork import brings them, and written as the 8-bit PCX that
// munk takes, by vork's PCX writer. munk then shows and converts that PCX as any other, and
// writes the VORK file that vork import writes: the canvas, the palette and the escape colour
// are the same.
#include <cstdio>
#include <cstdlib>

#include "colour/colour.h"
#include "platform/web/web.h"
#include "vork/vork.h"

namespace {

char* PcxBytes = nullptr;
size_t PcxLength = 0;
uint16_t ColoursUsed = 0;
double Psnr = 0;

}  // namespace

// rgba: width x height straight-alpha pixels, laid over the background before they are
// quantised to colours (2 to 255), with Floyd-Steinberg dithering when dither. Both sides
// are at most 65535, as a VORK file's words hold. Returns the PCX, or nullptr when it cannot
// be written.
extern "C" __attribute__((export_name("WebQuantise"))) const char* WebQuantise(
    const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t colours, bool dither,
    uint8_t red, uint8_t green, uint8_t blue) {
    const uint8_t background[3] = {red, green, blue};
    RgbPicture source;
    CompositeOver(rgba, width, height, background, source);
    QuantiseOptions options;
    options.Colours = uint16_t(colours);
    options.Dither = dither ? Dithering::FloydSteinberg : Dithering::None;
    IndexedPicture indexed;
    QuantisePicture(source, options, indexed);
    ColoursUsed = indexed.ColourCount;
    Psnr = MeasurePsnr(source, indexed);
    free(PcxBytes);
    PcxBytes = nullptr;
    FILE* out = open_memstream(&PcxBytes, &PcxLength);
    if (out == nullptr) return nullptr;
    const bool written = WritePcx(out, uint16_t(indexed.Width), uint16_t(indexed.Height),
                                  indexed.Palette, indexed.Indices.data());
    if (fclose(out) != 0 || !written) return nullptr;
    return PcxBytes;
}

extern "C" __attribute__((export_name("WebQuantisedLength"))) uint32_t WebQuantisedLength() {
    return uint32_t(PcxLength);
}

extern "C" __attribute__((export_name("WebQuantisedColours"))) uint32_t WebQuantisedColours() {
    return ColoursUsed;
}

extern "C" __attribute__((export_name("WebQuantisedPsnr"))) double WebQuantisedPsnr() {
    return Psnr;
}
