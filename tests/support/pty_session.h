// Runs the built munk on a pseudo-terminal, the way a user at a terminal does: keys go in
// as typed, everything the terminal shows comes back.
//   StartPty              start MUNK_BINARY with arguments on a new terminal
//   StartPtyFunction      run a function of the test program in a child on a new terminal
//   SendKeys              type bytes at the terminal (Ctrl-C is "\x03")
//   ReadUntil             read what the terminal shows until a pattern appears
//   WaitForExit           read to the end and collect the exit code
//   TerminalLocalFlags    the terminal's c_lflag as the process set or left it
//
// Output comes as the terminal shows it: a line end is "\r\n".
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int PtyTimeoutMilliseconds = 10000;

struct PtySession {
    pid_t Child = -1;
    int Master = -1;
    std::string Output;  // everything the terminal has shown so far
    bool Exited = false;
    int ExitCode = -1;       // once exited: the exit code, or -1 after a signal or a timeout
    long PeakKilobytes = 0;  // once exited: the process's largest resident set

    PtySession() = default;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;
    ~PtySession();  // kills a process still running and closes the terminal
};

struct PtyOptions {
    std::string Dir;       // the working directory when given
    uint16_t Columns = 0;  // the terminal's size in cells; 0 by 0 leaves the system's
    uint16_t Rows = 0;
    std::vector<std::string> Environment;  // changes: "NAME=value" sets, "NAME" unsets
    std::vector<std::string> Launcher;     // a program and its words that run munk, if any
};

// The working directory is dir when given. False when no terminal or process can be made.
bool StartPty(PtySession& session, const std::vector<std::string>& arguments,
              const std::string& dir = "");
bool StartPty(PtySession& session, const std::vector<std::string>& arguments,
              const PtyOptions& options);
// The child's exit code is what body returns; Launcher is not used.
bool StartPtyFunction(PtySession& session, const std::function<int()>& body,
                      const PtyOptions& options = {});
void SendKeys(PtySession& session, const std::string& keys);
// True once Output holds pattern at or after position from; false when the process closes
// the terminal or the time runs out first.
bool ReadUntil(PtySession& session, const std::string& pattern, size_t from = 0,
               int timeoutMilliseconds = PtyTimeoutMilliseconds);
// Reads until the process ends and returns its exit code; kills it after the timeout and
// returns -1.
int WaitForExit(PtySession& session, int timeoutMilliseconds = PtyTimeoutMilliseconds);
tcflag_t TerminalLocalFlags(const PtySession& session);
