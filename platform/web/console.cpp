// The console of a run in the page: text goes to the page's transcript, keys come from what
// the page gave before the run. The page has no Ctrl-Break: a run the user does not want is
// simply not run again.
#include "platform/platform.h"
#include "platform/web/web.h"

namespace {

// The password, at most a few hundred bytes of UTF-8, and the Enter keys of the waits.
constexpr uint16_t KeyCapacity = 1024;
uint8_t Keys[KeyCapacity];
uint16_t KeyCount = 0;
uint16_t NextKey = 0;

// A key is forgotten once it is taken, so that no password stays in memory.
bool TakeKey(uint8_t& key) {
    if (NextKey == KeyCount) return false;
    key = Keys[NextKey];
    Keys[NextKey++] = 0;
    return true;
}

}  // namespace

// Keys beyond the capacity are dropped: the converter stores at most 126 of a line anyway.
extern "C" __attribute__((export_name("WebGiveKeys"))) void WebGiveKeys(const uint8_t* keys,
                                                                        uint32_t count) {
    for (uint32_t i = 0; i < count && KeyCount < KeyCapacity; ++i) Keys[KeyCount++] = keys[i];
}

uint16_t SysConsoleWrite(const char* bytes, uint16_t count) {
    PageConsoleWrite(bytes, count);
    return 0;
}

// Keys come from the page's controls, not typed at a console: there is nothing to echo.
void SysConsoleEcho(const char*, uint16_t) {}

void SysBeginInput() {}

int16_t SysReadKey() {
    uint8_t key = 0;
    if (!TakeKey(key)) PageEndAtWait();
    return key;
}

void SysEndInput() {}

bool SysBreakPending() { return false; }
