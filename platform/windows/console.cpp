// The console on Windows: output to standard output with CR LF line ends (UTF-16 through the
// console API when it is a console, the bytes themselves when it is redirected), typed keys
// from the console's input records one at a time as UTF-8 bytes, redirected input byte by
// byte, and the Enter or break that the preview window gives in their place.
#include "platform/platform.h"
#include "platform/windows/preview_window.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr uint8_t Utf8MostBytes = 4;
constexpr uint16_t LineEndBytes = 2;

struct ConsoleState {
    bool ModeChanged;
    DWORD SavedMode;
    // The UTF-8 bytes of a typed character not yet handed out, and a high surrogate that
    // waits for its low half.
    uint8_t Pending[Utf8MostBytes];
    uint8_t PendingCount;
    uint8_t PendingNext;
    wchar_t HighSurrogate;
    // The start of a character that a console write cut off, for the next write.
    char Carried[Utf8MostBytes];
    uint8_t CarriedCount;
};

ConsoleState Console = {};

HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

uint16_t WriteBytes(HANDLE file, const char* bytes, uint32_t count) {
    while (count > 0) {
        DWORD done = 0;
        if (!WriteFile(file, bytes, count, &done, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_OPERATION_ABORTED) continue;
            return WinDosError(error, DosWriteFault);
        }
        if (done == 0) return DosWriteFault;
        bytes += done;
        count -= done;
    }
    return 0;
}

// How many bytes at the end of text begin a character that is not complete yet.
uint8_t IncompleteTail(const char* text, uint32_t count) {
    for (uint8_t back = 1; back <= Utf8MostBytes - 1 && back <= count; ++back) {
        uint8_t byte = uint8_t(text[count - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        uint8_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

void StoreUtf8(uint32_t character) {
    uint8_t* out = Console.Pending;
    if (character < 0x80) {
        out[0] = uint8_t(character);
        Console.PendingCount = 1;
    } else if (character < 0x800) {
        out[0] = uint8_t(0xC0 | character >> 6);
        out[1] = uint8_t(0x80 | (character & 0x3F));
        Console.PendingCount = 2;
    } else if (character < 0x10000) {
        out[0] = uint8_t(0xE0 | character >> 12);
        out[1] = uint8_t(0x80 | (character >> 6 & 0x3F));
        out[2] = uint8_t(0x80 | (character & 0x3F));
        Console.PendingCount = 3;
    } else {
        out[0] = uint8_t(0xF0 | character >> 18);
        out[1] = uint8_t(0x80 | (character >> 12 & 0x3F));
        out[2] = uint8_t(0x80 | (character >> 6 & 0x3F));
        out[3] = uint8_t(0x80 | (character & 0x3F));
        Console.PendingCount = 4;
    }
    Console.PendingNext = 0;
}

// Takes a character from a key-down record into Pending; false for records without one.
bool TakeCharacter(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c == 0) return false;
    if (c >= 0xD800 && c < 0xDC00) {
        Console.HighSurrogate = c;
        return false;
    }
    if (c >= 0xDC00 && c < 0xE000) {
        if (Console.HighSurrogate == 0) return false;
        uint32_t character =
            0x10000 + ((uint32_t(Console.HighSurrogate) - 0xD800) << 10) + (uint32_t(c) - 0xDC00);
        Console.HighSurrogate = 0;
        StoreUtf8(character);
        return true;
    }
    Console.HighSurrogate = 0;
    StoreUtf8(c);
    return true;
}

int16_t ReadConsoleKey(HANDLE input) {
    for (;;) {
        if (WinBreakNoted()) return KeyBreak;
        switch (PreviewWaitForInput(input)) {
            case PreviewWake::Enter:
                return '\r';
            case PreviewWake::Break:
                WinNoteBreak();
                return KeyBreak;
            case PreviewWake::InputReady:
                break;
        }
        HANDLE waits[2] = {input, WinBreakEvent()};
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (WinBreakNoted() || woke == WAIT_OBJECT_0 + 1) return KeyBreak;
        if (woke != WAIT_OBJECT_0) return KeyEndOfInput;
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got)) return KeyEndOfInput;
        if (got == 1 && TakeCharacter(record)) return Console.Pending[Console.PendingNext++];
    }
}

int16_t ReadRedirectedKey(HANDLE input) {
    for (;;) {
        if (WinBreakNoted()) return KeyBreak;
        uint8_t key = 0;
        DWORD got = 0;
        WinWaitingForInput(true);
        BOOL read = ReadFile(input, &key, 1, &got, nullptr);
        DWORD error = read ? 0 : GetLastError();
        WinWaitingForInput(false);
        if (WinBreakNoted()) return KeyBreak;
        if (read && got == 1) return key;
        if (!read && error == ERROR_OPERATION_ABORTED) continue;
        // The end of a file or of a pipe, or input that has gone away.
        return KeyEndOfInput;
    }
}

}  // namespace

bool WinIsConsole(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool WinWriteConsole(HANDLE console, const char* utf8, uint32_t count) {
    std::wstring wide;
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8, int(count), nullptr, 0);
    if (units < 0) return false;
    wide.resize(size_t(units));
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, int(count), wide.data(), units);
    const wchar_t* next = wide.data();
    DWORD left = DWORD(wide.size());
    while (left > 0) {
        DWORD done = 0;
        if (!WriteConsoleW(console, next, left, &done, nullptr) || done == 0) return false;
        next += done;
        left -= done;
    }
    return true;
}

uint16_t SysConsoleWrite(const char* bytes, uint16_t count) {
    // Lines end in CR LF, as Windows programs write them.
    std::string text(Console.Carried, Console.CarriedCount);
    Console.CarriedCount = 0;
    text.reserve(text.size() + count * size_t(LineEndBytes));
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') text += '\r';
        text += bytes[i];
    }
    HANDLE output = Output();
    if (!WinIsConsole(output)) return WriteBytes(output, text.data(), uint32_t(text.size()));
    // A character that the converter's buffer cut in two is written whole with the next text.
    uint8_t tail = IncompleteTail(text.data(), uint32_t(text.size()));
    for (uint8_t i = 0; i < tail; ++i) Console.Carried[i] = text[text.size() - tail + i];
    Console.CarriedCount = tail;
    if (!WinWriteConsole(output, text.data(), uint32_t(text.size() - tail))) {
        return WinDosError(GetLastError(), DosWriteFault);
    }
    return 0;
}

void SysConsoleEcho(const char* bytes, uint16_t count) {
    // The echo is for whoever types at the console; redirected input is not shown.
    if (!WinIsConsole(Input()) || !WinIsConsole(Output())) return;
    std::string text;
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] == '\n') text += '\r';
        text += bytes[i];
    }
    WinWriteConsole(Output(), text.data(), uint32_t(text.size()));
}

void SysBeginInput() {
    HANDLE input = Input();
    if (Console.ModeChanged || !GetConsoleMode(input, &Console.SavedMode)) return;
    // Single keys without echo; the line editing and the echo are the converter's own.
    // Processed input stays on, so Ctrl-C still reaches the break handler.
    DWORD keys = (Console.SavedMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                 ENABLE_PROCESSED_INPUT;
    if (SetConsoleMode(input, keys)) Console.ModeChanged = true;
}

int16_t SysReadKey() {
    if (Console.PendingNext < Console.PendingCount) return Console.Pending[Console.PendingNext++];
    HANDLE input = Input();
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return KeyEndOfInput;
    return WinIsConsole(input) ? ReadConsoleKey(input) : ReadRedirectedKey(input);
}

void SysEndInput() { WinRestoreConsole(); }

void WinRestoreConsole() {
    if (!Console.ModeChanged) return;
    SetConsoleMode(Input(), Console.SavedMode);
    Console.ModeChanged = false;
}
