// The check of a PCX file's header, the canvas size and the display mode for it.
#include "common/conversion_state.h"
#include "common/files.h"
#include "common/refusal.h"
#include "pcx/pcx.h"
#include "video/frame_buffer.h"

namespace {

// Checked in this order; the first field that differs refuses the file.
struct HeaderRule {
    uint8_t Offset;
    uint8_t Required;
    Refusal Refuse;
};

constexpr HeaderRule HeaderRules[] = {
    {PcxFieldManufacturer, PcxManufacturer, Refusal::NotPcx},
    {PcxFieldEncoding, PcxRleEncoding, Refusal::NotRle},
    {PcxFieldBitsPerPixel, PcxBitsPerPixel, Refusal::Not256Colours},
};

}  // namespace

void CheckPcxHeader(const char* name) {
    FileHandle file = OpenForReading(name, SiteHeaderCheck);
    uint8_t header[PcxFieldNPlanes + 1];
    ReadFixed(file, header, PcxFieldHDpi, SiteHeaderCheck);
    for (const HeaderRule& rule : HeaderRules) {
        if (header[rule.Offset] != rule.Required) Refuse(rule.Refuse);
    }
    uint16_t width = uint16_t(PcxWord(header, PcxFieldXmax) - PcxWord(header, PcxFieldXmin) + 1);
    uint16_t height = uint16_t(PcxWord(header, PcxFieldYmax) - PcxWord(header, PcxFieldYmin) + 1);

    // The resolution fields, read only once the checks have passed, are lower bounds of the
    // canvas.
    constexpr uint16_t ResolutionBytes = PcxFieldVDpi + sizeof(uint16_t) - PcxFieldHDpi;
    ReadFixed(file, header + PcxFieldHDpi, ResolutionBytes, SiteHeaderCheck);
    State.PictureWidth = PcxWord(header, PcxFieldHDpi);
    State.PictureHeight = PcxWord(header, PcxFieldVDpi);
    if (width > State.PictureWidth) State.PictureWidth = width;
    if (height > State.PictureHeight) State.PictureHeight = height;

    // Colour planes would be decoded as rows of their own, in a picture without a palette. A
    // file that ends before the plane count goes on without it.
    constexpr uint16_t UpToPlanes = sizeof header - PcxFieldHDpi - ResolutionBytes;
    uint8_t* planes = header + PcxFieldHDpi + ResolutionBytes;
    if (ReadBlock(file, planes, UpToPlanes, SiteHeaderCheck) == UpToPlanes &&
        header[PcxFieldNPlanes] > PcxMostPlanes) {
        Refuse(Refusal::Not256Colours);
    }
    // The picture's colours are the palette at the end of the file; without it there is no
    // picture to convert. The palette cannot overlap the header.
    uint32_t size = MeasureFile(file, SiteHeaderCheck);
    if (size < PcxSmallestWithPalette) Refuse(Refusal::NoPalette);
    uint8_t marker = 0;
    SeekFile(file, size - PcxPaletteTrailerBytes, SiteHeaderCheck);
    ReadFixed(file, &marker, 1, SiteHeaderCheck);
    if (marker != PcxPaletteMarker) Refuse(Refusal::NoPalette);
    CloseFile(file, SiteHeaderCheck);

    // A canvas without columns has nothing to walk.
    if (State.PictureWidth == 0) Refuse(Refusal::NoPixels);
    ChooseDisplayMode(State.PictureHeight);
}
