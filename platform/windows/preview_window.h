// The picture on show while munk.exe waits for Enter: a plain Win32 window that shows the
// card's canvas through GDI, or, with no desktop to show it on, one hint line on the console.
//   PreviewWords           the program's own words for the window's title and the hint
//   SetPreviewWords        set once at the program's start
//   PreviewModeChanged     the card entered a graphics mode or went back to text
//   PreviewWhyNothingShown why no window shows the graphics mode, or nullptr
//   PreviewWaitForInput    wait for a key on the console or in the window
//   ClosePreviewWindow     take the window away, at any end of the process
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/card/preview_words.h"

void SetPreviewWords(const PreviewWords& words);
void PreviewModeChanged(bool graphics);

// Opens the window now when it can be; the reason in words when it cannot.
const char* PreviewWhyNothingShown();

enum class PreviewWake : uint8_t {
    InputReady,  // the console has input, or a break was noted
    Enter,       // Enter pressed in the window
    Break,       // the window was closed, or Escape or Ctrl-C pressed in it
};

// Returns at once with InputReady when no window is shown (after the hint), else when one of
// the wakes happens. input is the console's input handle.
PreviewWake PreviewWaitForInput(HANDLE input);
void ClosePreviewWindow();
