// The display of a build without SDL2 and chafa: nothing is ever shown, and the wait says so.
#include "platform/card/card.h"
#include "platform/host/display.h"
#include "platform/host/preview.h"

namespace {

constexpr const char* NoKindBuilt = "built without SDL2 and chafa";

// Set by the last mode change; the card starts in neither mode until the first.
bool InGraphicsMode = false;

}  // namespace

void CardModeChanged() { InGraphicsMode = Card.Mode != CardTextMode; }
void DisplayWithoutTerminal() {}

DisplayWake DisplayWaitForInput(int, int) {
    if (InGraphicsMode) PreviewHint(NoKindBuilt);
    return DisplayWake::InputReady;
}

const char* DisplayWhyNothingShown() { return InGraphicsMode ? NoKindBuilt : nullptr; }
bool DisplayEscapeIsBreak(int) { return false; }
bool DisplayAllowsEcho() { return true; }
void DisplayBeforeOutput() {}
void DisplayRestore() {}
void DisplayRestoreInSignal() {}
