// Console dialogue on top of the platform's console.
//   WriteText, WriteLine, WriteBlankLine, WriteDecimal   output; '\n' ends a line
//   FormatDecimal                                        a number's decimal digits
//   ReadLine                                             one line from the keyboard
//   EndOnBreak                                           "^C" and exit 255
//
// A Ctrl-Break noted at any time ends the process at the next console access: a write goes
// out first and the break is taken after it; a read takes it before and while it waits.
#pragma once

#include <cstdint>

void WriteText(const char* text);
void WriteLine(const char* text);
void WriteBlankLine();
void WriteDecimal(uint32_t value);

constexpr uint8_t DecimalCapacity = 10;  // the digits of the largest uint32_t
// The value's digits, right-aligned in digits; returns how many there are.
uint8_t FormatDecimal(uint32_t value, char (&digits)[DecimalCapacity]);

constexpr uint8_t LineCapacity = 126;

struct Line {
    uint8_t Length;
    uint8_t Bytes[LineCapacity];
};

enum class Echo : uint8_t {
    Shown,   // typed characters and the final new line are echoed to the screen
    Hidden,  // nothing typed is shown; Enter writes the end of line to the console
};

// Stores only bytes 20h-FFh, at most LineCapacity of them (later keys are ignored until
// Enter); Backspace (08h or 7Fh) removes the last one; CR or LF ends the line, and an LF
// right after the CR that ended the previous line is skipped. Returns false when the input
// ends before Enter. A break while waiting ends the process.
bool ReadLine(Line& line, Echo echo);

[[noreturn]] void EndOnBreak();
