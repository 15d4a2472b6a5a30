// Where Windows meets the emulated card that it shares with the host build and the page: the
// card's 16 MiB, its halt, the canvas it shows, and its mode changes (card.h's
// CardModeChanged), which open or close the preview window, and why nothing is shown.
#include <cstring>

#include "platform/card/card.h"
#include "platform/host/display.h"
#include "platform/platform.h"
#include "platform/windows/preview_window.h"
#include "platform/windows/windows_host.h"

namespace {

// Like DOS when a program does not fit: error 8, insufficient memory.
constexpr uint8_t InsufficientMemory = 8;

void WriteToStandardError(const char* message) {
    DWORD done;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message, DWORD(strlen(message)), &done, nullptr);
}

}  // namespace

// Committed memory that Windows supplies zeroed a page at a time as the card touches it.
uint8_t* CardMemory() {
    if (Card.Memory == nullptr) {
        void* memory =
            VirtualAlloc(nullptr, CardMemoryBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (memory == nullptr) {
            WriteToStandardError("Not enough memory for the video card\r\n");
            ExitProcess(InsufficientMemory);
        }
        Card.Memory = static_cast<uint8_t*>(memory);
    }
    return Card.Memory;
}

// Nothing but the window stores into the card's memory in munk.exe, so only the banks it
// reached since the last clear can hold anything but zero: a small picture clears little.
// At most 256 banks of 64 KiB, 16 MiB, in 32 bits.
void ClearCardMemory() {
    memset(CardMemory(), 0, uint32_t(Card.BanksReached) * CardBankBytes);
    Card.BanksReached = uint16_t(Card.Bank + 1);
}

void ZeroCardBytes(uint8_t* start, uint32_t count) { memset(start, 0, count); }

void HaltCard(const char* message) {
    WriteToStandardError(message);
    WriteToStandardError("\r\n");
    ExitProcess(3);  // as abort() ends a Windows program
}

void SysShowCanvas(uint16_t width, uint16_t height) {
    Card.CanvasWidth = width;
    Card.CanvasHeight = height;
}

void CardModeChanged() { PreviewModeChanged(Card.Mode != CardTextMode); }

const char* DisplayWhyNothingShown() { return PreviewWhyNothingShown(); }

// The window takes its keys through the console, so it needs one as before: without it
// nothing is shown, and the reason stays that standard input is not a console.
void DisplayWithoutTerminal() {}
