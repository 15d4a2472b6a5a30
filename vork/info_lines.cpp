// What vork info says of a file read to its end: the figures of Reading, and whether its
// stream checks. The page of munk says the same.
#include <utility>

#include "vork/vork.h"

namespace {

uint32_t CountColoursUsed() {
    uint32_t count = 0;
    for (bool used : Reading.ColourUsed) count += used;
    return count;
}

// What the file is, in words. Without a password, a palette level above 63 is what a
// protected file shows first, since its palette is scrambled; any other fault of what a
// password decides is damage.
std::string KindLine(bool protect, VorkFault fault) {
    if (protect) return "protected, checked with the password";
    if (fault == VorkFault::None) return "plain";
    if (fault == VorkFault::PaletteLevel) return "protected, not checked (try -p)";
    return std::string("damaged (") + VorkFaultText(fault) + ")";
}

std::string CheckLine(bool protect, VorkFault fault) {
    if (protect) return "checks with the password: yes";
    if (fault == VorkFault::None) return "checks as plain: yes";
    return std::string("checks as plain: no (") + VorkFaultText(fault) + ")";
}

}  // namespace

// Without a password, a fault in what a password would decide is no refusal: the file may
// well be protected, and saying whether it checks as plain is what info is for.
bool InfoRefuses(bool protect, VorkFault fault) {
    const bool streamOnly = !protect && fault == Reading.StreamFault;
    return fault != VorkFault::None && !streamOnly;
}

std::string InfoLines(bool protect, VorkFault fault) {
    const std::pair<const char*, uint32_t> figures[] = {
        {"width", Reading.Width},
        {"height", Reading.Height},
        {"escape colour", Reading.Escape},
        {"chunks", Reading.Chunks},
        {"stream bytes", Reading.StreamBytes},
        {"literals", Reading.Literals},
        {"triples", Reading.Triples},
        {"colours used", CountColoursUsed()},
    };
    std::string lines = "kind: " + KindLine(protect, fault) + "\n";
    for (const auto& [name, value] : figures)
        lines += std::string(name) + ": " + std::to_string(value) + "\n";
    return lines + CheckLine(protect, fault) + "\n";
}
