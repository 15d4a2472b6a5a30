// What the host platform's parts share among themselves.
//   HostStart             keep the arguments, install the break handler
//   HostBreakNoted        Ctrl-C came since start
//   HostNoteBreak         a break from elsewhere (the display) counts like Ctrl-C
//   HostRestoreTerminal   put the terminal settings back if input changed them
//   HostExitHook          test harnesses may take the process end (it must not return)
#pragma once

#include <cstdint>

void HostStart(int argc, char** argv);
bool HostBreakNoted();
void HostNoteBreak();
int HostBreakFd();
void HostRestoreTerminal();

extern void (*HostExitHook)(uint8_t code);
