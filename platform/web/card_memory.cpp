// The emulated card's memory in the page: 16 MiB of the module's memory, which starts zero in
// every run.
#include <cstdlib>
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

// While the page waits for the user, it has the memory that the next run will write touched:
// the card's bytes, and room on the heap for the files, each of its pages written with the
// zero it holds. The run then does not wait for the browser to give it each page of fresh
// memory as it first writes there. Nothing the run sees changes: the card stays zero, and
// the heap's room is free again, as in a new instance.
extern "C" __attribute__((export_name("WebTouchMemory"))) void WebTouchMemory(uint32_t heapBytes) {
    constexpr uint32_t PageBytes = 4096;  // the host's pages, which the browser supplies one by one
    volatile uint8_t* card = CardBytes;
    for (uint32_t at = 0; at < CardMemoryBytes; at += PageBytes) card[at] = 0;
    // Freed at once: the files then take the same room.
    volatile uint8_t* room = static_cast<uint8_t*>(malloc(heapBytes));
    if (room == nullptr) return;
    for (uint32_t at = 0; at < heapBytes; at += PageBytes) room[at] = 0;
    free(const_cast<uint8_t*>(room));
}

void HaltCard(const char* message) { PageHalt(message); }

void SysShowCanvas(uint16_t width, uint16_t height) {
    Card.CanvasWidth = width;
    Card.CanvasHeight = height;
}
