/*
 * Runs a program with its standard streams on files and supplies the file and directory helpers
 * around that. RunMunkProgram writes the input into a fresh directory, builds the command line,
 * has RunWithFiles spawn the program and wait for it, and then reads the captured output back. The
 * directories that TempDir makes are listed in one static object, whose destructor removes them
 * when the process ends normally.
 */
#include "tests/support/run_munk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

int RunWithFiles(ProgramArguments line, const std::string& dir, const std::string& inputPath,
                 const std::string& outputPath, const std::string& errorPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!errorPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // The actions run in the order they were added, so relative stream paths are resolved in the
    // caller's directory, before this change. A relative program path is resolved after it.
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t child = 0;
    int exitCode = -1;
    if (posix_spawn(&child, line.Words[0].c_str(), &actions, nullptr, line.Argv(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    return exitCode;
}

RunResult RunMunkProgram(const std::vector<std::string>& arguments, const std::string& input,
                         const std::string& dir, RunAs user) {
    std::string inputDir = TempDir();
    std::string inputPath = inputDir + "/stdin";
    WriteFileBytes(inputPath, Bytes(input.begin(), input.end()));
    std::string outputPath = inputDir + "/stdout";

    ProgramArguments line = MunkArguments(arguments);
    // Without root the prefix is left out, as the caller is already unprivileged. setpriv replaces
    // itself with munk, so the exit code is still munk's, and the stream files are opened before
    // the user changes.
    if (user == RunAs::Unprivileged && geteuid() == 0) {
        const std::vector<std::string> prefix = {"/usr/bin/setpriv", "--reuid=65534",
                                                 "--regid=65534", "--clear-groups"};
        line.Words.insert(line.Words.begin(), prefix.begin(), prefix.end());
    }
    RunResult result{"", RunWithFiles(line, dir, inputPath, outputPath)};
    Bytes output = ReadFileBytes(outputPath);
    result.Output.assign(output.begin(), output.end());
    return result;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, just like an empty one; FileIsThere tells a
    // missing file from an empty one.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// True for directories too. stat follows symbolic links, so a link to nothing counts as absent.
bool FileIsThere(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// The directories a test program made, removed when it ends. A death test's child ends
// without running this, so only the parent removes them.
struct TempDirs {
    std::vector<std::string> Paths;
    ~TempDirs() {
        // With an error code remove_all reports failures instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        for (const std::string& path : Paths) std::filesystem::remove_all(path, ignored);
    }
};

TempDirs Made;

}  // namespace

std::string TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/munk-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so from here on pattern is the directory's
    // real path.
    if (mkdtemp(pattern.data()) == nullptr) std::perror("mkdtemp");
    // Unprivileged test runs must be able to work in it as well.
    chmod(pattern.c_str(), 0777);
    Made.Paths.push_back(pattern);
    return pattern;
}

// The pointers hold only until Words changes, so words are inserted first and Argv is called last.
// A copied object needs its own call, because its copied Pointers still lead into the original's
// words.
char** ProgramArguments::Argv() {
    Pointers.clear();
    for (std::string& word : Words) Pointers.push_back(word.data());
    Pointers.push_back(nullptr);
    return Pointers.data();
}

ProgramArguments MunkArguments(const std::vector<std::string>& arguments) {
    ProgramArguments line = {{MUNK_BINARY}, {}};
    line.Words.insert(line.Words.end(), arguments.begin(), arguments.end());
    return line;
}

// The suffix follows the whole name, extension included: "a/b.pcx" gives "a/b.pcx.munk-new", in
// the same directory.
std::string PendingPath(const std::string& output) { return output + ".munk-new"; }
