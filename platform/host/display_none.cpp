// The display of a build without SDL2 and chafa: nothing is ever shown.
#include "platform/host/display.h"

void DisplayModeChanged() {}
DisplayWake DisplayWaitForInput(int, int) { return DisplayWake::InputReady; }
bool DisplayAllowsEcho() { return true; }
void DisplayBeforeOutput() {}
void DisplayRestore() {}
void DisplayRestoreInSignal() {}
