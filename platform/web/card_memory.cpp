// The emulated card's memory in the page: 16 MiB of the module's memory, which starts zero in
// every run.
#include <cstring>

#include "platform/card/card.h"
#include "platform/platform.h"
#include "platform/web/web.h"

namespace {

uint8_t CardBytes[CardMemoryBytes];

}  // namespace

uint8_t* CardMemory() {
    if (Card.Memory == nullptr) Card.Memory = CardBytes;
    return Card.Memory;
}

// In the page nothing but the window stores into the card's memory, so only the banks it
// reached since the last clear can hold anything but zero: a small picture clears little.
// At most 256 banks of 64 KiB, 16 MiB, in 32 bits.
void ClearCardMemory() {
    memset(CardMemory(), 0, uint32_t(Card.BanksReached) * CardBankBytes);
    Card.BanksReached = uint16_t(Card.Bank + 1);
}

void ZeroCardBytes(uint8_t* start, uint32_t count) { memset(start, 0, count); }

void HaltCard(const char* message) { PageHalt(message); }

void SysShowCanvas(uint16_t width, uint16_t height) {
    Card.CanvasWidth = width;
    Card.CanvasHeight = height;
}
