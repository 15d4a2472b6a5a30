// The console on POSIX: output to standard output, typed keys from standard input one at a
// time (a terminal switched to single keys without echo while a line is read), and the
// Enter, Escape or break that the display's window gives in their place.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/display.h"
#include "platform/host/errors.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

constexpr int16_t EscapeKey = 0x1B;

bool TerminalChanged = false;
struct termios SavedTerminal;

}  // namespace

uint16_t SysConsoleWrite(const char* bytes, uint16_t count) {
    DisplayBeforeOutput();
    int error = 0;
    if (!WriteAll(STDOUT_FILENO, bytes, count, error)) return DosErrorOf(error, DosWriteFault);
    return 0;
}

void SysConsoleEcho(const char* bytes, uint16_t count) {
    // The echo is for whoever types at a terminal; redirected input is not shown.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !DisplayAllowsEcho()) return;
    int error = 0;
    WriteAll(STDOUT_FILENO, bytes, count, error);
}

void SysBeginInput() {
    if (TerminalChanged || tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) return;
    // Single keys without echo; the line editing and the echo are the converter's own.
    // ISIG stays on, so Ctrl-C still raises SIGINT. Every other control key reaches the line
    // reader as a byte, which ignores it: Ctrl-\ and Ctrl-Z raise no signal, Ctrl-S and
    // Ctrl-Q do not hold the output, Ctrl-V quotes nothing.
    struct termios keys = SavedTerminal;
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
    keys.c_iflag &= tcflag_t(~IXON);
    keys.c_cc[VQUIT] = _POSIX_VDISABLE;
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) TerminalChanged = true;
}

int16_t SysReadKey() {
    for (;;) {
        if (HostBreakNoted()) return KeyBreak;
        switch (DisplayWaitForInput(STDIN_FILENO, HostBreakFd())) {
            case DisplayWake::Enter:
                return '\r';
            case DisplayWake::Break:
                HostNoteBreak();
                return KeyBreak;
            case DisplayWake::InputReady:
                break;
        }
        if (HostBreakNoted()) return KeyBreak;
        struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {HostBreakFd(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return KeyEndOfInput;
        }
        if (waits[1].revents != 0) return KeyBreak;
        if (waits[0].revents == 0) continue;
        unsigned char key;
        ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1) {
            // The Escape key at the picture on the terminal ends the wait as Ctrl-C does.
            if (key == EscapeKey && DisplayEscapeIsBreak(STDIN_FILENO)) {
                HostNoteBreak();
                return KeyBreak;
            }
            return key;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of the redirected input, or a terminal that has gone away.
        return KeyEndOfInput;
    }
}

void SysEndInput() { HostRestoreTerminal(); }

void HostRestoreTerminal() {
    if (!TerminalChanged) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
    TerminalChanged = false;
}
