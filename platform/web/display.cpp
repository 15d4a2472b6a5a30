// The card's screen in the page: the page draws it on its canvas when a run ends or waits,
// from the picture this file hands it.
#include <vector>

#include "platform/card/card.h"
#include "platform/platform.h"

namespace {

std::vector<uint8_t> Screen;
CanvasSize ScreenSize = {0, 0};

}  // namespace

// The page looks at the card when the run is over, so a change of mode needs nothing here.
void CardModeChanged() {}

// The canvas of the card's graphics mode as RGBA, row after row; nothing in text mode.
extern "C" __attribute__((export_name("WebReadScreen"))) const uint8_t* WebReadScreen() {
    ScreenSize = ReadCardCanvas(Screen);
    return Screen.data();
}

extern "C" __attribute__((export_name("WebScreenWidth"))) uint32_t WebScreenWidth() {
    return ScreenSize.Width;
}

extern "C" __attribute__((export_name("WebScreenHeight"))) uint32_t WebScreenHeight() {
    return ScreenSize.Height;
}

// The VBE mode the card is in, CardTextMode when none, and its resolution.
extern "C" __attribute__((export_name("WebCardMode"))) uint32_t WebCardMode() { return Card.Mode; }

extern "C" __attribute__((export_name("WebModeWidth"))) uint32_t WebModeWidth() {
    return Card.Width;
}

extern "C" __attribute__((export_name("WebModeHeight"))) uint32_t WebModeHeight() {
    return Card.Height;
}

// The page names the picture itself, beside its screen.
void SysNameCanvas(const char*) {}
