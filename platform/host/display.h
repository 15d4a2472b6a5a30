// How the host shows the emulated card's screen to the user: a window, a picture in the
// terminal, or nothing, chosen when the card enters a graphics mode (card.h's
// CardModeChanged, which display_select.cpp defines).
//   DisplayWithoutTerminal  a window may show the picture while input is no terminal
//   DisplayWaitForInput     wait for a key on the console or in the display
//   DisplayWhyNothingShown  why no picture is shown in the graphics mode, or nullptr
//   DisplayEscapeIsBreak    whether an Escape read from the console counts as Ctrl-C
//   DisplayAllowsEcho       whether typed keys may be echoed on the terminal now
//   DisplayBeforeOutput     the console is about to print while a picture is shown
//   DisplayRestore          give the terminal and the window back, at any end of the process
//   DisplayRestoreInSignal  the same from a signal handler: the terminal only
#pragma once

#include <cstdint>

// From the next mode change on, a picture is shown in a window even when standard input is not
// a terminal, for a program started without one (vork show from a desktop entry); the picture
// in the terminal still needs a terminal. Without a window the reason stays that standard
// input is not a terminal.
void DisplayWithoutTerminal();

enum class DisplayWake : uint8_t {
    InputReady,  // fd has a byte (or an end of input), or a break was noted
    Enter,       // Enter pressed in the display
    Break,       // the display was closed, or Ctrl-C or Escape pressed in it
};

// Returns at once with InputReady when nothing is shown (after the hint of preview.h), else
// when one of the wakes happens.
DisplayWake DisplayWaitForInput(int fd, int breakFd);
// In a graphics mode with nothing on show, the reasons in words ("no display and TERM=dumb");
// nullptr while a picture is shown or the card is in text mode.
const char* DisplayWhyNothingShown();
// An Escape byte just read from fd: true when the picture on the terminal is shown and no
// further byte follows at once, so that it is the Escape key and not the start of another
// key's sequence.
bool DisplayEscapeIsBreak(int fd);
bool DisplayAllowsEcho();
void DisplayBeforeOutput();
void DisplayRestore();
// Async-signal-safe. A window needs no closing there: it goes with the process's connection
// to the display server.
void DisplayRestoreInSignal();
