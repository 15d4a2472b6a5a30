// The ways the host can show the card's screen (read with card.h's ReadCardCanvas), as
// display_select.cpp chooses among them.
//   Window...        an SDL window (display_window.cpp, built with SDL2)
//   Terminal...      a chafa picture on the terminal's alternate screen (display_terminal.cpp,
//                    built with chafa)
//
// Each kind answers the same four calls:
//   Open         get ready to show the card's graphics mode; false when this kind cannot be
//                shown here (its library or its display is missing), with the reason in words
//   Draw         show the canvas as it is now, with the DAC as it is now; false when it cannot
//                be shown after all, and the kind is closed
//   TakeEvents   handle what happened in the display since the last call; true with a wake
//                when the user ended the wait there
//   Close        take the picture away again
#pragma once

#include <cstdint>

#include "platform/card/card.h"
#include "platform/host/display.h"

bool WindowOpen(const char*& whyNot);
bool WindowDraw();
bool WindowTakeEvents(DisplayWake& wake);
void WindowClose();

bool TerminalOpen(const char*& whyNot);
bool TerminalDraw();
bool TerminalTakeEvents(DisplayWake& wake);
void TerminalClose();  // async-signal-safe
