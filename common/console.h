// Console dialogue on top of the platform's console.
//   WriteText, WriteLine, WriteBlankLine, WriteDecimal   output; '\n' ends a line
//   FormatDecimal                                        a number's decimal digits
//   ReadLine                                             one line from the keyboard
//   ClearLine                                            forget what a line held
//   FlushConsole                                         what is collected goes out now
//   EndProcess                                           what is collected goes out; exit
//   EndWithLine                                          a last line, then exit
//   EndOnBreak                                           "^C" and exit 255
//   ResetConsole                                         the console as a run starts with it
//
// Console text is collected and goes out in one write when the program next reads the
// console, when ConsoleBufferBytes are collected, when the converter is about to leave text
// mode (FlushConsole), and when the process ends, so that a run's
// transcript leaves in few writes and a report arrives whole where several runs share one
// output. Every end of the process in the converter passes through EndProcess or EndWithLine.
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

// A transcript without a password dialogue fits: banner, report, the class-0 block and the
// closing notice.
constexpr uint16_t ConsoleBufferBytes = 1024;

constexpr uint8_t LineCapacity = 126;

struct Line {
    uint8_t Length;
    uint8_t Bytes[LineCapacity];
};

enum class Echo : uint8_t {
    Shown,   // typed characters and the final new line are echoed to the screen
    Hidden,  // nothing typed is shown; Enter writes the end of line to the console
    Silent,  // nothing typed is shown and nothing is written: the caller ends the line
};

enum class LineEnd : uint8_t { Enter, EndOfInput, Break };

// Stores only bytes 20h-FFh, at most LineCapacity of them (later keys are ignored until
// Enter); Backspace (08h or 7Fh) removes the last one; CR or LF ends the line, and an LF
// right after the CR that ended the previous line is skipped. The bytes stored before the
// input ends stay in line. A break while waiting calls onBreak with the keyboard handed
// back, and the line ends with LineEnd::Break if onBreak returns.
LineEnd ReadLine(Line& line, Echo echo, void (*onBreak)());
// The converter's: false when the input ends before Enter; a break ends the process.
bool ReadLine(Line& line, Echo echo);
// Clears the line's bytes from memory, stores that are never dropped as dead ones.
void ClearLine(Line& line);

// A collected text that cannot be written is runtime error NNN at the console.
void FlushConsole();
[[noreturn]] void EndProcess(uint8_t code);
// Adds line to what is collected and ends the process with code, whether the console takes
// it or not: the line reports a failure that ends the run anyway.
[[noreturn]] void EndWithLine(const char* line, uint16_t count, uint8_t code);
[[noreturn]] void EndOnBreak();

// Forgets what the console keeps from one line to the next (the CR that ended the last line)
// and any text not yet written, for code that runs the converter more than once in one
// process.
void ResetConsole();
