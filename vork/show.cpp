// vork show: the picture on the emulated card, shown by the display munk shows its pictures
// on, until Enter, Escape, the end of the input, or a break (the window closed, Ctrl-C).
#include <vector>

#include "encoding/protection.h"
#include "platform/host/display.h"
#include "video/frame_buffer.h"
#include "vork/vork.h"

namespace {

// The 256-colour modes with the resolutions VBE fixes for them, smallest first: the first
// that holds the whole picture shows it, else the largest, its scan line widened to the
// picture by FitCanvas.
struct ShowMode {
    uint16_t Mode;
    uint16_t Width;
    uint16_t Height;
};

constexpr ShowMode ShowModes[] = {
    {0x100, 640, 400},  {0x101, 640, 480},   {0x103, 800, 600},
    {0x105, 1024, 768}, {0x107, 1280, 1024},
};

constexpr int16_t KeyEscape = 0x1B;
constexpr int16_t EndingKeys[] = {'\r', '\n', KeyEscape, KeyBreak, KeyEndOfInput};

uint16_t ModeFor(uint16_t width, uint16_t height) {
    for (const ShowMode& mode : ShowModes) {
        if (width <= mode.Width && height <= mode.Height) return mode.Mode;
    }
    return ShowModes[sizeof ShowModes / sizeof ShowModes[0] - 1].Mode;
}

// The card's own line for what it cannot take, then the file named, as on every refusal.
int RefuseDisplay(const std::string& name, const HeldRefusal& held) {
    char line[80];
    DescribeRefusal(held, line, sizeof line);
    std::fprintf(stderr, "%s\n", line);
    Complain(name, "cannot be shown on this display");
    return ExitRefused;
}

void PaintRow(uint16_t y, const uint8_t* row) { PutSpan(0, y, Reading.Width, row); }

bool EndsTheWait(int16_t key) {
    for (int16_t ending : EndingKeys) {
        if (key == ending) return true;
    }
    return false;
}

void WaitForEnd() {
    SysBeginInput();
    while (!EndsTheWait(SysReadKey())) {
    }
    SysEndInput();
}

}  // namespace

int RunShow(const Options& options) {
    Picture picture;
    int exitCode = ExitDone;
    if (!OpenPicture(options, picture, exitCode)) return exitCode;
    // A file that does not read back is refused before any display opens.
    const VorkFault checked = CheckWholePicture(picture, options.Protected);
    if (checked != VorkFault::None) return RefusePicture(options.File, checked);

    const uint16_t width = Reading.Width;
    const uint16_t height = Reading.Height;
    SysNameCanvas(options.File.c_str());
    const HeldRefusal held = OpenCanvas(ModeFor(width, height), width, height);
    if (held.Reason != Refusal::None) {
        ForgetPassword();
        ClosePicture(picture);
        return RefuseDisplay(options.File, held);
    }
    // Nowhere to show it: no window and no terminal picture, for the reasons the display gives.
    if (const char* why = DisplayWhyNothingShown()) {
        const std::string refusal = std::string("cannot be shown: ") + why;
        TextMode();
        ForgetPassword();
        ClosePicture(picture);
        Complain(options.File, refusal);
        return ExitRefused;
    }
    ClearScreen(0);
    LoadPalette(Reading.Palette);
    std::vector<uint8_t> row(width);
    Reading.Row = row.data();
    Reading.TakeRow = PaintRow;
    const VorkFault fault = ReadVorkStream(picture.Handle);
    ForgetPassword();
    ClosePicture(picture);
    if (fault != VorkFault::None) {
        TextMode();
        return RefusePicture(options.File, fault);
    }
    WaitForEnd();
    TextMode();
    return ExitDone;
}
