// What the host platform's parts share among themselves.
//   HostStart             keep the arguments, install the break handler
//   HostBreakNoted        Ctrl-C came since start
//   HostNoteBreak         a break from elsewhere (the display) counts like Ctrl-C
//   HostRestoreTerminal   put the terminal settings back if input changed them
//   HostExitHook          test harnesses may take the process end (it must not return)
//   HostNoteClosed        a handle is closed: the pending output is no longer open
//   HostAbandonInSignal   the pending output goes, from a signal handler
//   HostForgetPending     the process ends: a new process starts with no pending output
//   WriteAll              every byte to a descriptor, writes cut short or interrupted taken up
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void HostStart(int argc, char** argv);
bool HostBreakNoted();
void HostNoteBreak();
int HostBreakFd();
void HostRestoreTerminal();

extern void (*HostExitHook)(uint8_t code);

void HostNoteClosed(int fd);
void HostAbandonInSignal();
void HostForgetPending();

// false when a write fails, with its errno in error; the text's form reports nothing.
bool WriteAll(int fd, const char* bytes, size_t count, int& error);
bool WriteAll(int fd, const std::string& text);
