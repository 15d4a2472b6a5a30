/*
 * Writes text and numbers to the console and reads edited lines from it through the platform's Sys
 * calls. The write functions all end in WriteBytes, which raises a runtime error on a failed write
 * and then ends the program if a break is pending. ReadLine brackets its key loop with
 * SysBeginInput and SysEndInput, and carries one flag over to the next call.
 */
#include "common/console.h"

#include "common/files.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t KeyBackspace = 0x08;
constexpr uint8_t KeyDelete = 0x7F;
constexpr uint8_t KeyReturn = '\r';
constexpr uint8_t KeyLineFeed = '\n';
constexpr uint8_t FirstStoredKey = 0x20;

// The CR of a CR LF pair ends the line; its LF must not end the next one as an empty line.
bool LastLineEndedByReturn = false;

uint16_t TextLength(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

void WriteBytes(const char* bytes, uint16_t count) {
    uint16_t status = SysConsoleWrite(bytes, count);
    if (status != 0) RuntimeError(status, IoConsoleWrite, SiteConsole);
    if (SysBreakPending()) EndOnBreak();
}

}  // namespace

[[noreturn]] void EndOnBreak() {
    // Calls the platform directly, as WriteBytes could find the break still pending and come back
    // here.
    SysConsoleWrite("^C\n", 3);
    SysExit(255);
}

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

bool ReadLine(Line& line, Echo echo) {
    line.Length = 0;
    SysBeginInput();
    for (;;) {
        int16_t key = SysReadKey();
        if (key == KeyBreak) {
            SysEndInput();
            EndOnBreak();
        }
        if (key == KeyEndOfInput) {
            // Keys already typed stay in line, but the caller gets false.
            SysEndInput();
            LastLineEndedByReturn = false;
            return false;
        }
        bool skipLineFeed = LastLineEndedByReturn && key == KeyLineFeed;
        LastLineEndedByReturn = false;
        if (skipLineFeed) continue;
        if (key == KeyReturn || key == KeyLineFeed) {
            LastLineEndedByReturn = key == KeyReturn;
            break;
        }
        if (key == KeyBackspace || key == KeyDelete) {
            if (line.Length > 0) {
                --line.Length;
                if (echo == Echo::Shown) SysConsoleEcho("\b \b", 3);
            }
            continue;
        }
        // A full line drops further keys unechoed, yet can still be erased or ended.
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
    } else {
        WriteBlankLine();
    }
    return true;
}
