// The console: output through DOS to standard output, the echo through the video BIOS, and
// keys from the keyboard BIOS or, when standard input is redirected, from DOS.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t BiosReadKey = 0x00;   // INT 16h: wait for a key, AL = its character
constexpr uint8_t BiosPeekKey = 0x01;   // INT 16h: ZF clear when a key is waiting
constexpr uint8_t BiosTeletype = 0x0E;  // INT 10h: write AL at the cursor and advance
constexpr uint8_t EchoColour = 15;      // foreground of the echo in graphics modes
constexpr uint8_t ControlC = 0x03;

enum class InputSource : uint8_t { Unknown, Keyboard, Redirected, Nothing };
InputSource Source = InputSource::Unknown;

uint16_t WriteOutput(const char* bytes, uint16_t count) {
    if (count == 0) return 0;  // a write of 0 bytes would truncate a redirected file
    DosRegisters registers = {DosWrite, StandardOutput, count, NearAddress(bytes), 0, 0};
    if (CallDos(registers)) return registers.AX;
    return registers.AX == count ? 0 : DosWriteFault;
}

// The keyboard is the console's input device; the NUL device is the end of input at once,
// where a DOS read of it may deliver zero bytes without end; anything else (a file, a serial
// port) is read through DOS.
InputSource FindInputSource() {
    DosRegisters registers = {DosDeviceInfo, StandardInput, 0, 0, 0, 0};
    if (CallDos(registers)) return InputSource::Redirected;
    bool device = (registers.DX & DeviceFlag) != 0;
    if (device && (registers.DX & NullDeviceFlag) != 0) return InputSource::Nothing;
    bool keyboard = device && (registers.DX & ConsoleInputFlag) != 0;
    return keyboard ? InputSource::Keyboard : InputSource::Redirected;
}

InputSource Input() {
    if (Source == InputSource::Unknown) Source = FindInputSource();
    return Source;
}

void Teletype(char c) {
    uint32_t ax = (BiosTeletype << 8) | uint8_t(c), bx = EchoColour;
    // Some video BIOSes do not keep BP across this call.
    asm volatile(
        "push %%ebp\n\t"
        "int $0x10\n\t"
        "pop %%ebp"
        : "+a"(ax), "+b"(bx)
        :
        : "ecx", "edx", "esi", "edi", "memory");
}

bool KeyWaiting() {
    uint32_t ax = BiosPeekKey << 8;
    bool none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    return !none;
}

uint16_t TakeKey() {
    uint32_t ax = BiosReadKey << 8;
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    return uint16_t(ax);
}

// Waits for the next interrupt; the keyboard and the timer both end the wait.
void Idle() { asm volatile("sti\n\thlt"); }

int16_t ReadKeyboard() {
    for (;;) {
        if (BreakNoted) return KeyBreak;
        if (!KeyWaiting()) {
            Idle();
            continue;
        }
        // Ctrl-Break leaves the word 0000h; keys without a character (cursor, function keys)
        // give character 0 with their scan code, and nothing is stored for them.
        uint8_t character = uint8_t(TakeKey());
        if (BreakNoted) return KeyBreak;
        if (character == ControlC) {
            BreakNoted = 1;
            return KeyBreak;
        }
        return character;
    }
}

int16_t ReadRedirected() {
    if (BreakNoted) return KeyBreak;
    uint8_t key;
    DosRegisters registers = {DosRead, StandardInput, 1, NearAddress(&key), 0, 0};
    if (CallDos(registers) || registers.AX == 0) return KeyEndOfInput;
    return key;
}

}  // namespace

uint16_t SysConsoleWrite(const char* bytes, uint16_t count) {
    // Lines end in CR LF on DOS.
    uint16_t start = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') continue;
        uint16_t status = WriteOutput(bytes + start, uint16_t(i - start));
        if (status == 0) status = WriteOutput("\r\n", 2);
        if (status != 0) return status;
        start = uint16_t(i + 1);
    }
    return WriteOutput(bytes + start, uint16_t(count - start));
}

void SysConsoleEcho(const char* bytes, uint16_t count) {
    // The echo is for whoever types at the keyboard; redirected input is not shown, and
    // nothing is shown over a picture, which the video BIOS would draw it into.
    if (Input() != InputSource::Keyboard || GraphicsModeShown) return;
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') Teletype('\r');
        Teletype(bytes[i]);
    }
}

void SysBeginInput() {}

int16_t SysReadKey() {
    switch (Input()) {
        case InputSource::Keyboard:
            return ReadKeyboard();
        case InputSource::Nothing:
            return BreakNoted ? KeyBreak : KeyEndOfInput;
        default:
            return ReadRedirected();
    }
}

void SysEndInput() {}
