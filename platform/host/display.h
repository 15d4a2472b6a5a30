// How the host shows the emulated card's screen to the user: a window, a picture in the
// terminal, or nothing, chosen when the card enters a graphics mode.
//   DisplayModeChanged      the card entered a graphics mode or went back to text
//   DisplayWaitForInput     wait for a key on the console or in the display
//   DisplayAllowsEcho       whether typed keys may be echoed on the terminal now
//   DisplayBeforeOutput     the console is about to print while a picture is shown
//   DisplayRestore          give the terminal and the window back, at any end of the process
//   DisplayRestoreInSignal  the same from a signal handler: the terminal only
#pragma once

#include <cstdint>

void DisplayModeChanged();

enum class DisplayWake : uint8_t {
    InputReady,  // fd has a byte (or an end of input), or a break was noted
    Enter,       // Enter pressed in the display
    Escape,      // Escape pressed in the display
    Break,       // the display was closed, or Ctrl-C pressed in it
};

// Returns at once with InputReady when nothing is shown, else when one of the wakes happens.
DisplayWake DisplayWaitForInput(int fd, int breakFd);
bool DisplayAllowsEcho();
void DisplayBeforeOutput();
void DisplayRestore();
// Async-signal-safe. A window needs no closing there: it goes with the process's connection
// to the display server.
void DisplayRestoreInSignal();
