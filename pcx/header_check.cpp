// The check of a PCX file's header, the canvas size and the display mode for it.
#include "common/files.h"
#include "common/refusal.h"
#include "encoding/conversion_state.h"
#include "pcx/pcx.h"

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

// The first row whose MinHeight the canvas height reaches; a height of 0 matches none and
// leaves the mode at 0. The screen sizes are those VBE fixes for the mode numbers.
struct ModeRow {
    uint16_t MinHeight;
    uint16_t Mode;
    uint32_t SizeClass;
};

constexpr ModeRow ModeRows[] = {
    {769, 0x107, 5},  // 1280x1024
    {601, 0x105, 4},  // 1024x768
    {481, 0x103, 3},  // 800x600
    {401, 0x101, 2},  // 640x480
    {201, 0x100, 1},  // 640x400
    {1, 0x100, 0},    // 640x400, for pictures meant for 320x200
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
    CloseFile(file, SiteHeaderCheck);

    // A canvas without columns has nothing to walk.
    if (State.PictureWidth == 0) Refuse(Refusal::NoPixels);
    ChooseDisplayMode(State.PictureHeight);
}

void ChooseDisplayMode(uint16_t height) {
    for (const ModeRow& row : ModeRows) {
        if (height >= row.MinHeight) {
            State.VesaMode = row.Mode;
            State.SizeClass = row.SizeClass;
            return;
        }
    }
}
