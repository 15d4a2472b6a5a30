// Chooses how the card's screen is shown when it enters a graphics mode, and hands the
// display's calls to the kind on show. The kinds built in are those whose development files
// the build found; each loads its library when it is tried, and a kind whose library is
// missing does not open, like one whose display is not there.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <string>

#include "platform/card/card.h"
#include "platform/host/display.h"
#include "platform/host/display_kinds.h"
#include "platform/host/preview.h"

namespace {

struct DisplayKind {
    bool (*Open)(const char*& whyNot);
    bool (*Draw)();
    bool (*TakeEvents)(DisplayWake& wake);
    void (*Close)();
    bool CoversTerminal;  // drawn on the terminal: no echo over it, and output takes it away
    bool CloseInSignal;   // Close is async-signal-safe
};

// In the order of preference: the first that opens is shown.
constexpr DisplayKind Kinds[] = {
#if MUNK_HAVE_SDL
    {WindowOpen, WindowDraw, WindowTakeEvents, WindowClose, false, false},
#endif
#if MUNK_HAVE_CHAFA
    {TerminalOpen, TerminalDraw, TerminalTakeEvents, TerminalClose, true, true},
#endif
};
constexpr int KindCount = int(std::size(Kinds));

constexpr sig_atomic_t NoKind = -1;
// How often the display is looked at while the console has no input.
constexpr int EventPollMilliseconds = 20;
// A key that sends a sequence (an arrow, a function key) sends it in one go; an Escape byte
// with nothing after it for this long is the Escape key itself.
constexpr int EscapeSequenceMilliseconds = 30;
constexpr const char* NoTerminalInput = "standard input is not a terminal";
constexpr const char* NotDrawn = "the picture cannot be drawn";

// An index into Kinds; the signal handler reads it.
volatile sig_atomic_t Shown = NoKind;
// The canvas is complete when the first wait begins, and is drawn then.
bool CanvasDrawn = false;
// Why no kind is shown in the graphics mode: each kind's reason, joined.
std::string WhyNotShown;
// Set by the last mode change; the card starts in neither mode until the first.
bool InGraphicsMode = false;
// Set by DisplayWithoutTerminal: a window may open while standard input is no terminal.
bool WindowWithoutTerminal = false;

void CloseShown() {
    if (Shown == NoKind) return;
    // Shown changes only after Close, so that a signal during Close still restores.
    Kinds[Shown].Close();
    Shown = NoKind;
}

}  // namespace

void CardModeChanged() {
    CloseShown();
    WhyNotShown.clear();
    InGraphicsMode = Card.Mode != CardTextMode;
    if (!InGraphicsMode) return;
    CanvasDrawn = false;
    // Keys are what end the wait; with input from elsewhere nobody is there to see a picture,
    // unless the program waits on the window's own keys.
    const bool terminalInput = isatty(STDIN_FILENO);
    if (!terminalInput && !WindowWithoutTerminal) {
        WhyNotShown = NoTerminalInput;
        return;
    }
    for (int index = 0; index < KindCount; ++index) {
        if (!terminalInput && Kinds[index].CoversTerminal) continue;
        const char* whyNot = "";
        if (Kinds[index].Open(whyNot)) {
            Shown = index;
            WhyNotShown.clear();
            return;
        }
        if (!WhyNotShown.empty()) WhyNotShown += " and ";
        WhyNotShown += whyNot;
    }
    if (!terminalInput) WhyNotShown = NoTerminalInput;
}

void DisplayWithoutTerminal() { WindowWithoutTerminal = true; }

DisplayWake DisplayWaitForInput(int fd, int breakFd) {
    if (Shown == NoKind) {
        if (InGraphicsMode) PreviewHint(WhyNotShown.c_str());
        return DisplayWake::InputReady;
    }
    const DisplayKind& kind = Kinds[Shown];
    if (!CanvasDrawn) {
        CanvasDrawn = true;
        // A picture that cannot be drawn is not shown at all; the console waits as without.
        if (!kind.Draw()) {
            CloseShown();
            WhyNotShown = NotDrawn;
            PreviewHint(NotDrawn);
            return DisplayWake::InputReady;
        }
    }
    for (;;) {
        DisplayWake wake = DisplayWake::InputReady;
        if (kind.TakeEvents(wake)) return wake;
        struct pollfd waits[2] = {{fd, POLLIN, 0}, {breakFd, POLLIN, 0}};
        // A key, an end of input, a break or a failure: the console reads what it is.
        if (poll(waits, 2, EventPollMilliseconds) != 0) return DisplayWake::InputReady;
    }
}

const char* DisplayWhyNothingShown() {
    if (!InGraphicsMode || Shown != NoKind) return nullptr;
    return WhyNotShown.c_str();
}

bool DisplayEscapeIsBreak(int fd) {
    if (Shown == NoKind || !Kinds[Shown].CoversTerminal) return false;
    struct pollfd next = {fd, POLLIN, 0};
    return poll(&next, 1, EscapeSequenceMilliseconds) == 0;
}

bool DisplayAllowsEcho() { return Shown == NoKind || !Kinds[Shown].CoversTerminal; }

void DisplayBeforeOutput() {
    if (Shown != NoKind && Kinds[Shown].CoversTerminal) CloseShown();
}

void DisplayRestore() { CloseShown(); }

void DisplayRestoreInSignal() {
    if (Shown != NoKind && Kinds[Shown].CloseInSignal) Kinds[Shown].Close();
}
