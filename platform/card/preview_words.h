// What a platform that shows the card's screen says of it while the program waits, in the same
// words on the host and on Windows: the caption (the window's title, the line under the
// terminal picture) and the one hint line when nothing can be shown. Each platform puts them
// where its user sees them.
//   PreviewWords   the program's own words for the keys at the wait
//   PrintableName  a name with its control characters replaced, safe on a terminal or console
//   CaptionText    "munk: NAME W×H · KEYS"
//   HintText       "munk: no preview (WHY); press Enter to convert NAME, Ctrl-C to cancel"
#pragma once

#include <cstdint>
#include <string>

struct PreviewWords {
    const char* Program;     // "munk"
    const char* Keys;        // after the name and size: "Enter: convert · Ctrl-C: cancel"
    const char* HintBefore;  // the hint says HintBefore NAME HintAfter; nullptr for no hint
    const char* HintAfter;
};

std::string PrintableName(const char* name);
// name is the printable one.
std::string CaptionText(const PreviewWords& words, const std::string& name, uint16_t width,
                        uint16_t height);
// Without its line end, which each platform writes its own way.
std::string HintText(const PreviewWords& words, const std::string& name, const char* why);
