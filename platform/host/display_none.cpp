#include "platform/host/display.h"

void DisplayModeChanged() {}
DisplayWake DisplayWaitForInput(int, int) { return DisplayWake::InputReady; }
bool DisplayAllowsEcho() { return true; }
void DisplayBeforeOutput() {}
void DisplayRestore() {}
