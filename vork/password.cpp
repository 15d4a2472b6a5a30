// The password of a protected file, typed at the terminal or piped in. Neither the command
// line nor the environment can give it: both can be seen by other users of the machine.
//
// A line is taken by munk's own line reader (ReadLine), so that the same keys, or the same
// bytes on standard input, give both programs the same password: bytes 20h-FFh are stored,
// at most 126 of them (later ones are ignored until the line ends), Backspace (08h or 7Fh)
// takes back the last, CR or LF ends the line, other control bytes are ignored. At the
// terminal nothing typed is shown, and a line that is too short is asked for again.
#include <unistd.h>

#include "common/console.h"
#include "encoding/protection.h"
#include "platform/platform.h"
#include "vork/vork.h"

PasswordText PicturePassword = {};

namespace {

constexpr const char* Prompt = "Password: ";
constexpr const char* TooShort = "The password must have at least 2 characters.\n";
static_assert(LineCapacity < sizeof PicturePassword.Bytes, "a line fits Bytes[1 .. Length]");

// A break at the prompt comes back as LineEnd::Break, for vork to end as a shell expects.
void ReturnOnBreak() {}

// One line by munk's own rules, showing nothing of it.
LineEnd ReadPasswordLine() {
    Line line;
    const LineEnd end = ReadLine(line, Echo::Silent, ReturnOnBreak);
    PicturePassword.Length = line.Length;
    for (uint8_t i = 0; i < line.Length; ++i) PicturePassword.Bytes[i + 1] = line.Bytes[i];
    ClearLine(line);
    return end;
}

bool GiveUp(const std::string& name, const char* why, int& exitCode) {
    ForgetPicturePassword();
    if (why != nullptr) Complain(name, why);
    exitCode = why != nullptr ? ExitRefused : ExitInterrupted;
    return false;
}

}  // namespace

const PasswordText* PasswordFor(bool protect) { return protect ? &PicturePassword : nullptr; }

void ForgetPicturePassword() { ClearPassword(PicturePassword); }

bool ReadPicturePassword(const std::string& name, int& exitCode, LineEndNeeded lineEnd) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    for (;;) {
        if (terminal) {
            // The keyboard goes to single keys without echo before the prompt shows, so that
            // nothing typed as soon as it appears is echoed by the terminal; ReadLine hands
            // it back at the end of the line.
            SysBeginInput();
            std::fputs(Prompt, stderr);
            std::fflush(stderr);
        }
        const LineEnd end = ReadPasswordLine();
        if (terminal) std::fputs("\n", stderr);
        if (end == LineEnd::Break) return GiveUp(name, nullptr, exitCode);
        // At the terminal the end of input means that the terminal has gone; a pipe may end
        // its last line without a line end.
        if (terminal && end == LineEnd::EndOfInput)
            return GiveUp(name, "no password given", exitCode);
        if (lineEnd == LineEndNeeded::Yes && end == LineEnd::EndOfInput &&
            PicturePassword.Length != 0) {
            return GiveUp(name, "the input ends before the password's line does", exitCode);
        }
        if (PicturePassword.Length >= MinPasswordLength) return true;
        if (!terminal) {
            return GiveUp(name,
                          PicturePassword.Length == 0
                              ? "no password given"
                              : "the password must have at least 2 characters",
                          exitCode);
        }
        std::fputs(TooShort, stderr);
    }
}
