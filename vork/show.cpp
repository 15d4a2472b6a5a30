// vork show: the picture on the emulated card, shown by the display munk shows its pictures
// on, until Enter, Escape, the end of the input, or a break (the window closed, Ctrl-C).
// Started without a terminal (from a desktop entry), it waits on the window alone.
#include <unistd.h>

#include <vector>

#include "platform/host/display.h"
#include "video/frame_buffer.h"
#include "video/vbe.h"
#include "vork/vork.h"

namespace {

constexpr uint16_t RefusalLineBytes = 80;  // the card's refusals are all shorter
constexpr int16_t KeyEscape = 0x1B;
constexpr int16_t EndingKeys[] = {'\r', '\n', KeyEscape, KeyBreak, KeyEndOfInput};

// The card's own line for what it cannot take, then the file named, as on every refusal.
int RefuseDisplay(const std::string& name, const HeldRefusal& held) {
    char line[RefusalLineBytes];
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

// A picture shown while standard input is no terminal is in a window (DisplayWithoutTerminal):
// the terminal picture needs one. Started from a desktop entry or a file manager, standard
// input is /dev/null or nothing at all, and its end would close the window at once; so it
// becomes a pipe that never gives a byte, and only the window's Enter, Escape, close or
// Ctrl-C (or a signal) end the wait. The pipe's writing end stays open to the end of the
// process.
void WaitOnTheWindowAlone() {
    if (isatty(STDIN_FILENO)) return;
    int ends[2];
    if (pipe(ends) != 0) return;
    if (ends[0] != STDIN_FILENO) {
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
    }
}

void WaitForEnd() {
    WaitOnTheWindowAlone();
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
    if (!isatty(STDIN_FILENO)) DisplayWithoutTerminal();
    SysNameCanvas(options.File.c_str());
    // The largest mode's scan line is widened to a picture larger than it by OpenCanvas.
    const HeldRefusal held = OpenCanvas(ModeHolding(width, height).Number, width, height);
    if (held.Reason != Refusal::None) {
        ForgetPicturePassword();
        ClosePicture(picture);
        return RefuseDisplay(options.File, held);
    }
    // Nowhere to show it: no window and no terminal picture, for the reasons the display gives.
    if (const char* why = DisplayWhyNothingShown()) {
        const std::string refusal = std::string("cannot be shown: ") + why;
        TextMode();
        ForgetPicturePassword();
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
    ForgetPicturePassword();
    ClosePicture(picture);
    if (fault != VorkFault::None) {
        TextMode();
        return RefusePicture(options.File, fault);
    }
    WaitForEnd();
    TextMode();
    return ExitDone;
}
