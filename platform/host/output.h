// The output files of every program on the host: munk's output (through SysCreatePending and
// its companions), and the files vork import and vork export write. One rule for all:
//
// - A new or regular output is written as NAME.munk-new beside the file it replaces (in the
//   folder a symbolic link leads to) and takes the name by a rename at the commit, so that
//   every other end leaves the old file as it was, or no file where there was none. The new
//   file keeps the old one's permission bits (and, for root, its owner); other hard links to
//   the old file keep the old content.
// - NAME.munk-new is created new. One that is already there is taken over only when it is a
//   killed run's own leftover: a regular file with one link, owned by the runner, locked by
//   no run, empty or beginning with the program's signature. Anything else there, and a name
//   whose pending name would not fit a file name, is refused and left as it is.
// - A device is written directly, and so is an existing file the runner may write but not
//   replace (in a folder that takes no new file, or another user's file in a sticky folder).
// - A FIFO, a socket, a directory, a file the runner may not write, and the process's own
//   standard output (unless that is the null device) are refused.
// - The pending file and the file it replaces stay locked until the output is released (munk:
//   until the process ends): a second run onto the same output is refused.
//
//   HostCreateOutput     the output NAME, written under its pending name or directly
//   HostCommitOutput     a closed pending file takes the output's name
//   HostAbandonOutput    an uncommitted pending file is closed if open and removed
//   HostReleaseOutput    its locks are given up and its place is free for another output
//   HostOutputIsDirect   whether the output is written where it is
//   HostNoteClosed       a descriptor of an output is closed (by its owner)
//   HostOutputRefusal    why the last create was refused, in words
//   HostEndOutputsOnSignals  SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every pending file
//   HostAbandonInSignal  every pending file goes, from a signal handler
#pragma once

#include <cstdint>

constexpr int MostOutputs = 64;

// The refusals of every platform's output service that are no error of the system's, in the
// words HostOutputRefusal gives.
constexpr const char* StandardOutputRefusal = "it is this program's standard output";
constexpr const char* DirectoryRefusal = "it is a directory";
constexpr const char* PendingTakenRefusal = "a file of the name it is written under is in the way";
constexpr const char* PendingTooLongRefusal = "the name it is written under would be too long";
constexpr const char* LockedRefusal = "another run is writing it";
constexpr const char* FullTableRefusal = "too many outputs at once";

// 0 with the descriptor and the output's place in the table, or a DOS error number: 3 where
// a folder on the way is missing or the name is too long, 4 when the table or the process
// has no room, 5 for every refusal. signature: the bytes the program's files begin with.
uint16_t HostCreateOutput(const char* name, const char* signature, int& fd, int& slot);
uint16_t HostCommitOutput(int slot);
uint16_t HostAbandonOutput(int slot);
void HostReleaseOutput(int slot);
// True when the output is written where it is, and a failure leaves it as far as written.
bool HostOutputIsDirect(int slot);
void HostNoteClosed(int fd);
const char* HostOutputRefusal();
void HostEndOutputsOnSignals();
void HostAbandonInSignal();
