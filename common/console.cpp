#include "common/console.h"

#include "common/bytes.h"
#include "common/files.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t KeyBackspace = 0x08;
constexpr uint8_t KeyDelete = 0x7F;
constexpr uint8_t KeyReturn = '\r';
constexpr uint8_t KeyLineFeed = '\n';
constexpr uint8_t FirstStoredKey = 0x20;

// What the console keeps from one line to the next: the CR of a CR LF pair ends the line,
// and its LF must not end the next one as an empty line.
// And the text not yet written, in the order it came.
struct ConsoleMemory {
    bool LastLineEndedByReturn;
    uint16_t CollectedBytes;
    char Collected[ConsoleBufferBytes];
};

ConsoleMemory Console = {};

// The collected text goes out; the status of the write.
uint16_t WriteCollected() {
    uint16_t count = Console.CollectedBytes;
    Console.CollectedBytes = 0;
    return count == 0 ? 0 : SysConsoleWrite(Console.Collected, count);
}

void Collect(const char* bytes, uint16_t count) {
    while (count > 0) {
        if (Console.CollectedBytes == ConsoleBufferBytes) FlushConsole();
        uint16_t room = uint16_t(ConsoleBufferBytes - Console.CollectedBytes);
        uint16_t take = count < room ? count : room;
        for (uint16_t i = 0; i < take; ++i)
            Console.Collected[Console.CollectedBytes + i] = bytes[i];
        Console.CollectedBytes = uint16_t(Console.CollectedBytes + take);
        bytes += take;
        count = uint16_t(count - take);
    }
}

void WriteBytes(const char* bytes, uint16_t count) {
    Collect(bytes, count);
    if (SysBreakPending()) EndOnBreak();
}

}  // namespace

void ResetConsole() { Console = {}; }

void FlushConsole() {
    uint16_t status = WriteCollected();
    if (status != 0) RuntimeError(status, IoConsoleWrite, SiteConsole);
}

void EndProcess(uint8_t code) {
    FlushConsole();
    SysExit(code);
}

void EndWithLine(const char* line, uint16_t count, uint8_t code) {
    // Room for the line: what is collected goes first, as far as the console takes it.
    if (ConsoleBufferBytes - Console.CollectedBytes < count) WriteCollected();
    Collect(line, count);
    WriteCollected();
    SysExit(code);
}

[[noreturn]] void EndOnBreak() { EndWithLine("^C\n", 3, 255); }

void WriteText(const char* text) { WriteBytes(text, TextLength(text)); }

void WriteLine(const char* text) {
    WriteText(text);
    WriteBytes("\n", 1);
}

void WriteBlankLine() { WriteBytes("\n", 1); }

// Fills digits from the right, without a terminator: 305 stores 5, 0, 3 backwards and returns 3,
// so the text starts at DecimalCapacity - 3. Zero still gives one digit.
uint8_t FormatDecimal(uint32_t value, char (&digits)[DecimalCapacity]) {
    uint8_t count = 0;
    do {
        digits[DecimalCapacity - 1 - count] = char('0' + value % 10);
        value /= 10;
        ++count;
    } while (value != 0);
    return count;
}

void WriteDecimal(uint32_t value) {
    char digits[DecimalCapacity];
    uint8_t count = FormatDecimal(value, digits);
    WriteBytes(digits + DecimalCapacity - count, count);
}

LineEnd ReadLine(Line& line, Echo echo, void (*onBreak)()) {
    line.Length = 0;
    // What was written before the read is on the screen before the keys are.
    FlushConsole();
    SysBeginInput();
    for (;;) {
        int16_t key = SysReadKey();
        // A break that came while the read waited is taken, whatever the read delivered:
        // a key, or the end of input that a break at a pipe's end brings with it.
        if (SysBreakPending()) key = KeyBreak;
        if (key == KeyBreak) {
            SysEndInput();
            onBreak();
            return LineEnd::Break;
        }
        if (key == KeyEndOfInput) {
            SysEndInput();
            Console.LastLineEndedByReturn = false;
            return LineEnd::EndOfInput;
        }
        bool skipLineFeed = Console.LastLineEndedByReturn && key == KeyLineFeed;
        Console.LastLineEndedByReturn = false;
        if (skipLineFeed) continue;
        if (key == KeyReturn || key == KeyLineFeed) {
            Console.LastLineEndedByReturn = key == KeyReturn;
            break;
        }
        if (key == KeyBackspace || key == KeyDelete) {
            if (line.Length > 0) {
                --line.Length;
                if (echo == Echo::Shown) SysConsoleEcho("\b \b", 3);
            }
            continue;
        }
        if (key < FirstStoredKey || line.Length == LineCapacity) continue;
        line.Bytes[line.Length++] = uint8_t(key);
        if (echo == Echo::Shown) {
            char shown = char(key);
            SysConsoleEcho(&shown, 1);
        }
    }
    SysEndInput();
    if (echo == Echo::Shown) {
        SysConsoleEcho("\n", 1);
    } else if (echo == Echo::Hidden) {
        WriteBlankLine();
    }
    return LineEnd::Enter;
}

bool ReadLine(Line& line, Echo echo) { return ReadLine(line, echo, EndOnBreak) == LineEnd::Enter; }

void ClearLine(Line& line) {
    volatile uint8_t* bytes = line.Bytes;
    for (uint8_t i = 0; i < LineCapacity; ++i) bytes[i] = 0;
    volatile uint8_t* length = &line.Length;
    *length = 0;
}
