// The display of a build without SDL2 and chafa: nothing is ever shown, and the wait says so.
#include "platform/host/card.h"
#include "platform/host/display.h"
#include "platform/host/preview.h"

namespace {

constexpr const char* NoKindBuilt = "built without SDL2 and chafa";

}  // namespace

void DisplayModeChanged() {}

DisplayWake DisplayWaitForInput(int, int) {
    if (Card.Mode != CardTextMode) PreviewHint(NoKindBuilt);
    return DisplayWake::InputReady;
}

const char* DisplayWhyNothingShown() { return Card.Mode != CardTextMode ? NoKindBuilt : nullptr; }
bool DisplayEscapeIsBreak(int) { return false; }
bool DisplayAllowsEcho() { return true; }
void DisplayBeforeOutput() {}
void DisplayRestore() {}
void DisplayRestoreInSignal() {}
