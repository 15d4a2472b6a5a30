// The password of a protected file, typed at the terminal or piped in. Neither the command
// line nor the environment can give it: both can be seen by other users of the machine.
//
// A line is taken by the rules of munk's own password dialogue, so that the same keys, or
// the same bytes on standard input, give both programs the same password: bytes 20h-FFh are
// stored, at most 126 of them (later ones are ignored until the line ends), Backspace (08h
// or 7Fh) takes back the last, CR or LF ends the line, other control bytes are ignored. At
// the terminal nothing typed is shown, and a line that is too short is asked for again.
#include <unistd.h>

#include "common/console.h"
#include "encoding/protection.h"
#include "vork/vork.h"

PasswordText PicturePassword = {};

namespace {

constexpr const char* Prompt = "Password: ";
constexpr const char* TooShort = "The password must have at least 2 characters.\n";
constexpr int16_t KeyBackspace = 0x08;
constexpr int16_t KeyDelete = 0x7F;
constexpr int16_t FirstStoredKey = 0x20;

static_assert(LineCapacity < sizeof PicturePassword.Bytes, "a line fits Bytes[1 .. Length]");

enum class LineEnd : uint8_t { Enter, EndOfInput, Break };

LineEnd ReadPasswordLine() {
    PasswordText& password = PicturePassword;
    password.Length = 0;
    SysBeginInput();
    LineEnd end = LineEnd::Enter;
    for (;;) {
        const int16_t key = SysReadKey();
        if (key == KeyBreak || key == KeyEndOfInput) {
            end = key == KeyBreak ? LineEnd::Break : LineEnd::EndOfInput;
            break;
        }
        if (key == '\r' || key == '\n') break;
        if (key == KeyBackspace || key == KeyDelete) {
            if (password.Length > 0) --password.Length;
        } else if (key >= FirstStoredKey && password.Length < LineCapacity) {
            password.Bytes[++password.Length] = uint8_t(key);
        }
    }
    SysEndInput();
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

bool ReadPicturePassword(const std::string& name, int& exitCode) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    for (;;) {
        if (terminal) {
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
