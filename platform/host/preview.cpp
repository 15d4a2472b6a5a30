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
constexpr char Replacement = '?';
constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char DeleteCharacter = 0x7F;

PreviewWords Words = {"", "", nullptr, nullptr};
std::string CanvasName;
bool Hinted = false;

}  // namespace

void SysNameCanvas(const char* name) { CanvasName = PrintableName(name); }

void SetPreviewWords(const PreviewWords& words) { Words = words; }

// A name is the user's, but a file name may hold any byte: an escape sequence in it must
// not reach the terminal, nor a line break split the hint.
std::string PrintableName(const char* name) {
    std::string printable = name;
    for (char& c : printable) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < FirstPrintable || byte == DeleteCharacter) c = Replacement;
    }
    return printable;
}

std::string PreviewCaption() {
    return std::string(Words.Program) + ": " + CanvasName + " " + std::to_string(Card.CanvasWidth) +
           "×" + std::to_string(Card.CanvasHeight) + " · " + Words.Keys;
}

void PreviewHint(const char* why) {
    if (Hinted || Words.HintBefore == nullptr || !isatty(STDIN_FILENO)) return;
    Hinted = true;
    std::string line = std::string(Words.Program) + ": no preview (" + why + "); " +
                       Words.HintBefore + CanvasName + Words.HintAfter + "\n";
    int terminal = open(ControllingTerminal, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        WriteAll(STDERR_FILENO, line);
        return;
    }
    WriteAll(terminal, line);
    close(terminal);
}
