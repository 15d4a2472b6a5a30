/*
 * Resets the emulated card's global state between tests and lets death tests match console output
 * exactly.
 */
#include "tests/support/card_faults.h"

#include <unistd.h>

#include "platform/card/card.h"
#include "platform/platform.h"
#include "video/frame_buffer.h"

void FreshCard() {
    CardFaults = {};
    Video = {};
    VideoRegisters registers = {0x0003, 0, 0, 0};  // text mode
    SysVideoBios(registers, nullptr);
}

uint8_t& CardByte(uint32_t address) { return CardMemory()[address]; }

// The redirection lasts until the process ends, so call it in a death test's child.
void RouteConsoleToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

std::string ExactOutput(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        // Escapes regex operators: "a.b" becomes "^a\.b$", whose dot matches only a dot.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}
