// The process on POSIX: the arguments, the break handler and the signals that end a run,
// and the process end, which hands the terminal and the display back first.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/host/display.h"
#include "platform/host/host.h"
#include "platform/platform.h"

void (*HostExitHook)(uint8_t code) = nullptr;

namespace {

int ArgumentTotal = 0;
char** Arguments = nullptr;

volatile sig_atomic_t BreakNoted = 0;
// The handler writes a byte here so that a wait on the console wakes even when the signal
// arrives just before it begins.
int BreakPipe[2] = {-1, -1};

void OnBreak(int) {
    int saved = errno;
    BreakNoted = 1;
    char byte = 1;
    if (write(BreakPipe[1], &byte, 1) < 0) {
        // The pipe is full: a break is already waiting to be seen.
    }
    errno = saved;
}

// A terminating signal still removes the unfinished output and hands the terminal back
// before the process goes.
void OnTerminate(int signalNumber) {
    HostAbandonInSignal();
    HostRestoreTerminal();
    DisplayRestoreInSignal();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void HostStart(int argc, char** argv) {
    ArgumentTotal = argc;
    Arguments = argv;
    if (pipe(BreakPipe) == 0) {
        for (int fd : BreakPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = OnBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked console read wakes with EINTR
    sigaction(SIGINT, &action, nullptr);
    struct sigaction terminate = {};
    terminate.sa_handler = OnTerminate;
    sigemptyset(&terminate.sa_mask);
    for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signalNumber, &terminate, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) a write falls short, as on a full disk, and the run
    // ends with runtime error 101, removing what it wrote.
    signal(SIGXFSZ, SIG_IGN);
}

bool HostBreakNoted() { return BreakNoted != 0; }

void HostNoteBreak() { OnBreak(SIGINT); }

int HostBreakFd() { return BreakPipe[0]; }

uint16_t SysArgumentCount() { return ArgumentTotal > 0 ? uint16_t(ArgumentTotal - 1) : 0; }

const char* SysArgument(uint16_t index) {
    if (index == 0 || index >= ArgumentTotal) return "";
    return Arguments[index];
}

bool SysBreakPending() { return HostBreakNoted(); }

void SysExit(uint8_t code) {
    SysAbandonPending();
    HostForgetPending();
    HostRestoreTerminal();
    DisplayRestore();
    if (HostExitHook != nullptr) HostExitHook(code);
    _exit(code);
}
