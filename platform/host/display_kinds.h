// The ways the host can show the card's screen, as display_select.cpp chooses among them.
//   ReadCardPage     the visible page through the DAC, as 8-bit RGBA
//   Window...        an SDL window (display_window.cpp, built with SDL2)
//   Terminal...      a chafa picture on the terminal's alternate screen (display_terminal.cpp,
//                    built with chafa)
//
// Each kind answers the same five calls:
//   Open         show the card's graphics mode; false when this kind cannot be shown here
//   Draw         show the page as it is now, with the DAC as it is now
//   TakeEvents   handle what happened in the display since the last call; true with a wake
//                when the user ended the wait there
//   Close        take the picture away again
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/display.h"

constexpr uint8_t RgbaBytes = 4;

// Card.Width x Card.Height pixels, row after row, red, green, blue, alpha 255.
void ReadCardPage(std::vector<uint8_t>& pixels);

bool WindowOpen();
void WindowDraw();
bool WindowTakeEvents(DisplayWake& wake);
void WindowClose();

bool TerminalOpen();
void TerminalDraw();
bool TerminalTakeEvents(DisplayWake& wake);
void TerminalClose();  // async-signal-safe
