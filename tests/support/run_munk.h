// Runs the built munk as a separate process, the way a user at a prompt does.
//   RunMunkProgram   run with arguments and standard input bytes; collect output and exit
//   ReadFileBytes    a whole file, or nothing when it is missing
//   WriteFileBytes   write a whole file
//   TempDir          a fresh directory for one test's files
//   MunkArguments    MUNK_BINARY and its arguments, as execv and posix_spawn take them
//   RunWithFiles     run a program with its standard files on files; its exit code
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

struct RunResult {
    std::string Output;  // standard output, exactly
    int ExitCode;        // -1 when the process did not exit normally
};

enum class RunAs { Caller, Unprivileged };

// Standard input is a file holding input (an empty file by default), so that reads meet
// its end; the working directory is dir when given. RunAs::Unprivileged runs munk as user
// nobody when the tests run as root, for whom read-only files are writable.
RunResult RunMunkProgram(const std::vector<std::string>& arguments, const std::string& input = "",
                         const std::string& dir = "", RunAs user = RunAs::Caller);

// The name munk writes an output under until the output is complete and takes its own name.
std::string PendingPath(const std::string& output);

Bytes ReadFileBytes(const std::string& path);
bool FileIsThere(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
std::string TempDir();

struct ProgramArguments {
    std::vector<std::string> Words;  // the program, then its arguments
    std::vector<char*> Pointers;     // into Words, ended by a null pointer; see Argv
    char** Argv();
};

// MUNK_BINARY, then the arguments.
ProgramArguments MunkArguments(const std::vector<std::string>& arguments);

// Runs the program line.Words[0] with the words after it as its arguments; standard input
// reads inputPath, standard output and (when errorPath is given) standard error go to those
// files, and the working directory is dir when given. The exit code, or -1 when the process
// did not exit normally.
int RunWithFiles(ProgramArguments line, const std::string& dir, const std::string& inputPath,
                 const std::string& outputPath, const std::string& errorPath = "");
