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
    {0, PcxManufacturer, Refusal::NotPcx},
    {2, PcxRleEncoding, Refusal::NotRle},
    {3, PcxBitsPerPixel, Refusal::Not256Colours},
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

uint16_t WordAt(const uint8_t* bytes, uint8_t offset) {
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

void CheckPcxHeader(const char* name) {
    FileHandle file = OpenFile(name, SiteHeaderCheck);
    uint8_t header[12];
    ReadFixed(file, header, sizeof header, SiteHeaderCheck);
    for (const HeaderRule& rule : HeaderRules) {
        if (header[rule.Offset] != rule.Required) Refuse(rule.Refuse);
    }
    uint16_t width = uint16_t(WordAt(header, 8) - WordAt(header, 4) + 1);
    uint16_t height = uint16_t(WordAt(header, 10) - WordAt(header, 6) + 1);

    // The resolution fields are lower bounds of the canvas.
    uint8_t resolution[4];
    ReadFixed(file, resolution, sizeof resolution, SiteHeaderCheck);
    State.PictureWidth = WordAt(resolution, 0);
    State.PictureHeight = WordAt(resolution, 2);
    if (width > State.PictureWidth) State.PictureWidth = width;
    if (height > State.PictureHeight) State.PictureHeight = height;
    CloseFile(file, SiteHeaderCheck);

    // A canvas without columns has nothing to walk.
    if (State.PictureWidth == 0) Refuse(Refusal::NoPixels);

    for (const ModeRow& row : ModeRows) {
        if (State.PictureHeight >= row.MinHeight) {
            State.VesaMode = row.Mode;
            State.SizeClass = row.SizeClass;
            return;
        }
    }
}
