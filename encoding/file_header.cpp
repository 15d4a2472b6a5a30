// The fixed part of a VORK file: magic, size, palette and escape, each appended to the open
// output file as the conversion sequence reaches it.
#include "common/bytes.h"
#include "common/conversion_state.h"
#include "common/files.h"
#include "encoding/vork_file.h"

namespace {

void WriteHeaderBytes(const void* bytes, uint16_t count) {
    WriteBlock(State.Output, bytes, count, SiteOutputHeader);
}

}  // namespace

void WriteMagic() { WriteHeaderBytes(VorkMagic, sizeof VorkMagic); }

void WriteSize() {
    uint8_t size[VorkSizeBytes];
    PutLittleWord(size, State.PictureWidth);
    PutLittleWord(size + 2, State.PictureHeight);
    WriteHeaderBytes(size, sizeof size);
}

void WritePalette() { WriteHeaderBytes(State.Palette, PaletteBytes); }

void WriteEscape() {
    uint8_t escape[VorkEscapeBytes];
    PutLittleWord(escape, State.UnusedColour);
    WriteHeaderBytes(escape, sizeof escape);
}
