// The words of the preview: the picture's name from SysNameCanvas, the program's words from
// SetPreviewWords, the canvas's size from the card.
#include "platform/host/preview.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/card/card.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

constexpr const char* ControllingTerminal = "/dev/tty";

PreviewWords Words = {"", "", nullptr, nullptr};
std::string CanvasName;
bool Hinted = false;

}  // namespace

void SysNameCanvas(const char* name) { CanvasName = PrintableName(name); }

void SetPreviewWords(const PreviewWords& words) { Words = words; }

std::string PreviewCaption() {
    return CaptionText(Words, CanvasName, Card.CanvasWidth, Card.CanvasHeight);
}

void PreviewHint(const char* why) {
    if (Hinted || Words.HintBefore == nullptr || !isatty(STDIN_FILENO)) return;
    Hinted = true;
    std::string line = HintText(Words, CanvasName, why) + "\n";
    int terminal = open(ControllingTerminal, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        WriteAll(STDERR_FILENO, line);
        return;
    }
    WriteAll(terminal, line);
    close(terminal);
}
