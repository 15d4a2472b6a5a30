// The process: the command line from the PSP, the break handlers, and the exit.
#include "driver/munk.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

volatile uint8_t BreakNoted = 0;

namespace {

// The command tail: a length byte at 80h, then the characters typed after the program name
// (redirections already taken out by the shell), ended by a carriage return.
constexpr uint16_t TailLengthAddress = 0x80;
constexpr uint16_t TailTextAddress = 0x81;
constexpr uint8_t TailCapacity = 127;
constexpr uint8_t MaxArguments = TailCapacity / 2 + 1;  // one-letter words between blanks

// The words of the tail, each ended by a NUL, and where each starts.
char Words[TailCapacity + 1];
const char* Arguments[MaxArguments];
uint8_t ArgumentTotal = 0;

InterruptVector SavedBiosBreak;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SplitCommandTail() {
    // Offsets in the program's own segment, where the PSP sits below the image.
    const volatile char* tail = reinterpret_cast<const volatile char*>(TailTextAddress);
    uint8_t length = *reinterpret_cast<const volatile uint8_t*>(TailLengthAddress);
    if (length > TailCapacity) length = TailCapacity;
    bool inWord = false;
    for (uint8_t i = 0; i < length; ++i) {
        char c = tail[i];
        if (c == '\r') break;
        if (IsBlank(c)) {
            Words[i] = '\0';
            inWord = false;
            continue;
        }
        Words[i] = c;
        if (!inWord) Arguments[ArgumentTotal++] = &Words[i];
        inWord = true;
    }
}

void InstallBreakHandlers() {
    InterruptVector handler = {uint16_t(reinterpret_cast<uintptr_t>(&BreakHandler)), 0};
    asm("mov %%cs, %w0" : "=r"(handler.Segment));
    SavedBiosBreak = GetVector(BiosBreakInterrupt);
    SetVector(BiosBreakInterrupt, handler);
    // DOS puts INT 23h back from the PSP when the program ends; INT 1Bh is ours to restore.
    SetVector(DosBreakInterrupt, handler);
}

}  // namespace

extern "C" void StartProgram() {
    SplitCommandTail();
    InstallBreakHandlers();
    RunMunk();
}

uint16_t SysArgumentCount() { return ArgumentTotal; }

const char* SysArgument(uint16_t index) {
    if (index == 0 || index > ArgumentTotal) return "";
    return Arguments[index - 1];
}

bool SysBreakPending() { return BreakNoted != 0; }

void SysExit(uint8_t code) {
    SysAbandonPending();
    SetVector(BiosBreakInterrupt, SavedBiosBreak);
    DosRegisters registers = {uint16_t(DosTerminate | code), 0, 0, 0, 0, 0};
    CallDos(registers);
    __builtin_unreachable();
}
