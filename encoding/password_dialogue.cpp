// The password of a protected file: asked for at the console, kept only in memory, and
// forgotten once the stream is written. It is never shown, logged or written anywhere.
#include "common/console.h"
#include "common/conversion_state.h"
#include "encoding/protection.h"
#include "platform/platform.h"

namespace {

constexpr const char* PasswordPrompt = "Password: ";
constexpr const char* TooShortMessage = "The Password must have at least 2 Chars!";

static_assert(LineCapacity < sizeof State.Password.Bytes, "a line fits Bytes[1 .. Length]");

// Through a volatile pointer, so that the stores are not dropped as dead ones.
void ClearBytes(uint8_t* bytes, uint16_t count) {
    volatile uint8_t* target = bytes;
    for (uint16_t i = 0; i < count; ++i) target[i] = 0;
}

}  // namespace

void ReadPassword() {
    Line line;
    for (;;) {
        // The keyboard goes to single keys without echo before the prompt shows, so that
        // nothing typed as soon as it appears is echoed by the terminal. ReadLine brackets
        // its own input as well and hands the keyboard back at the end of the line.
        SysBeginInput();
        WriteText(PasswordPrompt);
        // The keyboard never ends its input, but a redirected console does: that ends the
        // dialogue as a break would, rather than prompting without end.
        if (!ReadLine(line, Echo::Hidden)) EndOnBreak();
        if (line.Length >= MinPasswordLength) break;
        WriteLine(TooShortMessage);
    }
    State.Password.Length = line.Length;
    for (uint8_t i = 0; i < line.Length; ++i) State.Password.Bytes[i + 1] = line.Bytes[i];
    ClearLine(line);
    DeriveKeys();
}

void ClearPassword(PasswordText& password) {
    ClearBytes(password.Bytes, sizeof password.Bytes);
    ClearBytes(&password.Length, sizeof password.Length);
}

void ForgetPassword() {
    ClearPassword(State.Password);
    State.RunKey = 0;
    State.PaletteKey = 0;
}
