// The ways the host can show the card's screen, as display_select.cpp chooses among them.
//   ShownCanvas      the part of the card's memory that holds the picture
//   ReadCardCanvas   that part through the DAC, as 8-bit RGBA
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
#include <vector>

#include "platform/host/display.h"

constexpr uint8_t RgbaBytes = 4;

struct CanvasSize {
    uint16_t Width;  // both 0 when there is nothing to show
    uint16_t Height;
};

// The canvas as SysShowCanvas gave it (the mode's page until then), cut to the scan line and
// the card's memory.
CanvasSize ShownCanvas();
// ShownCanvas() pixels, row after row, red, green, blue, alpha 255.
CanvasSize ReadCardCanvas(std::vector<uint8_t>& pixels);

bool WindowOpen(const char*& whyNot);
bool WindowDraw();
bool WindowTakeEvents(DisplayWake& wake);
void WindowClose();

bool TerminalOpen(const char*& whyNot);
bool TerminalDraw();
bool TerminalTakeEvents(DisplayWake& wake);
void TerminalClose();  // async-signal-safe
