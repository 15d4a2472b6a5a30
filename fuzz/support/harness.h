// The process around in-process runs of munk's code, for the fuzz targets and for their
// corpora replayed as tests. A run is what a process of its own would be: its console input
// comes from a pipe holding the keys typed, its console output goes to /dev/null, its
// process end returns here with the exit code, and every descriptor it leaves open is closed
// after it.
//   FuzzStart      once per process: the host platform with the given command line
//   FuzzPath       a file name in the process's own working directory, made on first use and
//                  removed when the process exits
//   FuzzWriteFile  write a whole file
//   FuzzReadFile   a whole file; false when it is missing
//   FuzzRun        run a procedure as a process would; its exit code
//   FuzzFinding    report what is wrong and stop the process, so that the fuzzer keeps the
//                  input
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

// argv stays the command line of every run: a target may change the strings it points to
// between runs, never their count. The converter's own signal handling is not installed
// for good: the fuzzer keeps its handlers, so an interrupt stops the fuzzer and no run can
// note a break that the next one would see.
void FuzzStart(int argc, char** argv);

std::string FuzzPath(const char* name);
void FuzzWriteFile(const std::string& path, const uint8_t* bytes, size_t size);
bool FuzzReadFile(const std::string& path, Bytes& bytes);

constexpr int FuzzReturned = -1;  // the procedure returned instead of ending the process

// Runs procedure with keys as everything the console will read, then checks that the run
// left the platform as a process start finds it.
int FuzzRun(void (*procedure)(), const Bytes& keys);

[[noreturn]] void FuzzFinding(const char* format, ...) __attribute__((format(printf, 1, 2)));
