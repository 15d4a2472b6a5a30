/*
 * Forks a child on a pseudo-terminal and drives it from the master end, keeping all state in the
 * caller's PtySession. A start function fills in Child and Master; ReadUntil and WaitForExit then
 * drain the master through ReadSome, which appends to Output, and Reap collects the exit status
 * and memory peak. Both waits work against a deadline fixed at entry, so many small reads cannot
 * stretch a timeout. A session must be started before keys are sent or output is read.
 */
#include "tests/support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/run_munk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit at all. The cast drops fractions,
// so 0.9 ms left already counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Reads what the terminal has within the wait; false once the process has closed it.
bool ReadSome(PtySession& session, int waitMilliseconds) {
    if (session.Master < 0) return false;
    struct pollfd wait = {session.Master, POLLIN, 0};
    int ready = poll(&wait, 1, waitMilliseconds);
    // A signal that interrupts poll is not the end of the output: true sends the caller round
    // again with the time left worked out afresh.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char bytes[4096];
    ssize_t got = read(session.Master, bytes, sizeof bytes);
    if (got > 0) {
        session.Output.append(bytes, size_t(got));
        return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    return false;  // EIO: no process has the terminal open any more
}

// Once the child is collected, Exited answers later calls, because its pid can be waited for only
// once. Without block, a child still running makes wait4 return 0, which is not Child, so the
// result is false.
bool Reap(PtySession& session, bool block) {
    if (session.Exited || session.Child < 0) return session.Exited;
    int status = 0;
    struct rusage usage = {};
    pid_t done = wait4(session.Child, &status, block ? 0 : WNOHANG, &usage);
    if (done != session.Child) return false;
    session.Exited = true;
    session.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    session.PeakKilobytes = usage.ru_maxrss;
    return true;
}

// In the child, before anything else runs there.
void PrepareChild(const PtyOptions& options) {
    if (!options.Dir.empty() && chdir(options.Dir.c_str()) != 0) _exit(126);
    for (const std::string& change : options.Environment) {
        // Only the first equals sign splits, so "A=b=c" sets A to "b=c", and "A=" sets A to an
        // empty value.
        size_t equals = change.find('=');
        if (equals == std::string::npos) {
            unsetenv(change.c_str());
        } else {
            setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
        }
    }
}

// Forks a child on a new terminal of the options' size; the child's pid, 0 in the child,
// -1 on failure.
pid_t ForkOnPty(PtySession& session, const PtyOptions& options) {
    struct winsize size = {};
    size.ws_col = options.Columns;
    size.ws_row = options.Rows;
    bool sized = options.Columns != 0 || options.Rows != 0;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, sized ? &size : nullptr);
    if (child < 0) return -1;
    if (child == 0) {
        PrepareChild(options);
        return 0;
    }
    session.Child = child;
    session.Master = master;
    return child;
}

}  // namespace

// The kill comes before the blocking Reap, which could otherwise wait forever for a child that is
// itself waiting for keys.
PtySession::~PtySession() {
    if (Child > 0 && !Exited) {
        kill(Child, SIGKILL);
        Reap(*this, true);
    }
    if (Master >= 0) close(Master);
}

bool StartPty(PtySession& session, const std::vector<std::string>& arguments,
              const std::string& dir) {
    PtyOptions options;
    options.Dir = dir;
    return StartPty(session, arguments, options);
}

bool StartPty(PtySession& session, const std::vector<std::string>& arguments,
              const PtyOptions& options) {
    ProgramArguments line = MunkArguments(arguments);
    line.Words.insert(line.Words.begin(), options.Launcher.begin(), options.Launcher.end());
    char** argv = line.Argv();

    // True from here means only that the fork worked. A program that cannot be executed shows up
    // later as exit code 127.
    pid_t child = ForkOnPty(session, options);
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    return child > 0;
}

bool StartPtyFunction(PtySession& session, const std::function<int()>& body,
                      const PtyOptions& options) {
    pid_t child = ForkOnPty(session, options);
    // _exit skips the destructors of static objects, so the child does not remove the parent's
    // temporary directories. It also skips flushing, so body must flush what it prints through
    // stdio.
    if (child == 0) _exit(body());
    return child > 0;
}

void SendKeys(PtySession& session, const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
        ssize_t put = write(session.Master, keys.data() + done, keys.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            std::perror("write to pty");
            return;
        }
        done += size_t(put);
    }
}

bool ReadUntil(PtySession& session, const std::string& pattern, size_t from,
               int timeoutMilliseconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        // Output is searched before any read, so text that has already arrived is found without
        // waiting, and a pattern split between two reads is found once both parts are in.
        if (session.Output.size() >= from &&
            session.Output.find(pattern, from) != std::string::npos)
            return true;
        int left = MillisecondsLeft(deadline);
        if (left == 0 || !ReadSome(session, left)) return false;
    }
}

int WaitForExit(PtySession& session, int timeoutMilliseconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // Draining comes before reaping: a child that has filled the terminal's buffer blocks in its
    // write and would never exit.
    while (MillisecondsLeft(deadline) > 0 && ReadSome(session, MillisecondsLeft(deadline))) {
    }
    // A process can close the terminal before it ends, so its exit is polled for separately within
    // the same deadline.
    while (!Reap(session, false)) {
        if (MillisecondsLeft(deadline) == 0) {
            kill(session.Child, SIGKILL);
            Reap(session, true);
            // Overrides what Reap stored, so a child that exited just before the kill still counts
            // as timed out.
            session.ExitCode = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return session.ExitCode;
}

tcflag_t TerminalLocalFlags(const PtySession& session) {
    struct termios settings = {};
    if (tcgetattr(session.Master, &settings) != 0) std::perror("tcgetattr on pty");
    return settings.c_lflag;
}
