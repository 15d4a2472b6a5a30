// The VORK file of an indexed picture, written as munk writes it: the picture is painted on
// the emulated card in the display mode munk would choose for its height, and the core's own
// encoder reads it back from there. So munk, given this picture as an 8-bit PCX, writes the
// very same bytes.
#include <cstring>

#include "common/conversion_state.h"
#include "common/refusal.h"
#include "encoding/protection.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"
#include "vork/import.h"

namespace {

constexpr uint16_t RefusalTextBytes = 128;
constexpr const char* FitHint = " Use --fit, for example --fit 1280x1024.";

}  // namespace

ImportFailure OpenVorkCanvas(uint32_t width, uint32_t height) {
    // DecodePicture keeps both sides within 16 bits, the fitted ones too.
    State.PictureWidth = uint16_t(width);
    State.PictureHeight = uint16_t(height);
    ChooseDisplayMode(State.PictureHeight);
    const HeldRefusal held = OpenCanvas(State.VesaMode, State.PictureWidth, State.PictureHeight);
    if (held.Reason == Refusal::None) return "";
    char text[RefusalTextBytes];
    DescribeRefusal(held, text, sizeof text);
    return held.Reason == Refusal::TooLarge ? std::string(text) + FitHint : std::string(text);
}

void EncodeVork(const IndexedPicture& picture, bool protect, int output) {
    const uint16_t width = State.PictureWidth;
    const uint16_t height = State.PictureHeight;
    State.ProtectMode = protect;
    State.Output = FileHandle(output);
    ClearScreen(0);
    for (uint16_t y = 0; y < height; ++y)
        PutSpan(0, y, width, picture.Indices.data() + size_t(y) * width);

    WriteMagic();
    WriteSize();
    std::memcpy(State.Palette, picture.Palette, PaletteBytes);
    if (protect) {
        DeriveKeys();
        ScramblePalette();
    }
    WritePalette();
    // At most 255 colours leave an index free for the escape.
    FindUnusedColour();
    WriteEscape();
    if (protect) {
        EncodeProtected();
    } else {
        EncodePlain();
    }
    ForgetPassword();
    TextMode();
}
