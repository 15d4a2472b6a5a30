/*
 * Runs a procedure inside the current process as if it were a process of its own, and undoes what
 * it leaves behind. FuzzRun swaps standard input and output for a pipe of keys and /dev/null, sets
 * the host's exit hook, and gets control back either by a plain return or by a long jump out of
 * that hook. Descriptors are compared with a list taken beforehand, so leftovers can be closed.
 * The jump buffer, exit code and working directory are shared globals, so runs cannot nest or
 * overlap.
 */
#include "fuzz/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/host/host.h"

namespace {

// A pipe takes this much without a reader; the keys go in before the run reads them.
constexpr size_t MostKeys = 65536;

// Empty until the first FuzzPath call, which is how that function knows whether the directory has
// been made.
std::string WorkDir;

std::jmp_buf RunEnd;
volatile int ExitCode = FuzzReturned;

// The jump skips the destructors of the run's frames, so files they held stay open until
// CloseDescriptorsOpenedSince. A code is 0 to 255 and so never equals FuzzReturned, which is -1.
void ReturnFromRun(uint8_t code) {
    ExitCode = code;
    std::longjmp(RunEnd, 1);
}

// Runs through atexit, which abort bypasses: after a finding the directory stays on disk.
void RemoveWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir, ignored);
}

// A process started with a standard descriptor closed would have it taken by the first
// file opened, and a run would then read or write that file as its console.
void OpenStandardDescriptors() {
    // open gives the lowest free number, so going upwards makes it equal fd: with 0 open and 1
    // closed, it returns 1.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
            FuzzFinding("harness: cannot open /dev/null as descriptor %d", fd);
        }
    }
}

void MakeWorkDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/munk-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        FuzzFinding("harness: cannot make a directory like %s", pattern.c_str());
    }
    WorkDir = pattern;
    std::atexit(RemoveWorkDir);
}

std::vector<int> OpenDescriptors() {
    std::vector<int> open;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) FuzzFinding("harness: cannot list /proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        // The listing's own descriptor is left out, as closedir is about to close it.
        if (fd != dirfd(dir)) open.push_back(fd);
    }
    closedir(dir);
    std::sort(open.begin(), open.end());
    return open;
}

// What a process end would close: the run's files, including those a refusal leaves open.
void CloseDescriptorsOpenedSince(const std::vector<int>& before) {
    for (int fd : OpenDescriptors()) {
        if (!std::binary_search(before.begin(), before.end(), fd)) close(fd);
    }
}

void RedirectStandardDescriptors(const Bytes& keys) {
    if (keys.size() > MostKeys) FuzzFinding("harness: %zu keys do not fit a pipe", keys.size());
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) FuzzFinding("harness: no pipe for the keys");
    size_t done = 0;
    while (done < keys.size()) {
        ssize_t written = write(ends[1], keys.data() + done, keys.size() - done);
        if (written <= 0) FuzzFinding("harness: cannot write the keys into their pipe");
        done += size_t(written);
    }
    // With no write end left, reading past the last key gives end of input instead of blocking.
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) FuzzFinding("harness: cannot open /dev/null");
    dup2(null, STDOUT_FILENO);
    close(null);
}

// The terminal is never changed, since the console input of a run is a pipe; and no break
// can be noted, since the break handler is not in place. Either would outlast the run.
void CheckPlatformAtRest() {
    HostRestoreTerminal();
    if (HostBreakNoted()) FuzzFinding("a run noted a break, which every later run would see");
}

}  // namespace

void FuzzStart(int argc, char** argv) {
    OpenStandardDescriptors();
    struct sigaction kept[NSIG];
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        sigaction(signalNumber, nullptr, &kept[signalNumber]);
    }
    // HostStart may replace signal handlers, so all are saved before it and put back after.
    HostStart(argc, argv);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        sigaction(signalNumber, &kept[signalNumber], nullptr);
    }
}

std::string FuzzPath(const char* name) {
    if (WorkDir.empty()) MakeWorkDir();
    return WorkDir + "/" + name;
}

void FuzzWriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) FuzzFinding("harness: cannot create %s", path.c_str());
    size_t done = 0;
    while (done < size) {
        ssize_t written = write(fd, bytes + done, size - done);
        if (written <= 0) FuzzFinding("harness: cannot write %s", path.c_str());
        done += size_t(written);
    }
    close(fd);
}

bool FuzzReadFile(const std::string& path, Bytes& bytes) {
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t block[65536];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0) FuzzFinding("harness: cannot read %s", path.c_str());
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    close(fd);
    return true;
}

int FuzzRun(void (*procedure)(), const Bytes& keys) {
    // Taken before the two dup calls, so the saved descriptors are not in the list and must be
    // closed before the sweep.
    std::vector<int> before = OpenDescriptors();
    int savedInput = dup(STDIN_FILENO);
    int savedOutput = dup(STDOUT_FILENO);
    RedirectStandardDescriptors(keys);

    ExitCode = FuzzReturned;
    HostExitHook = ReturnFromRun;
    if (setjmp(RunEnd) == 0) procedure();
    // Once FuzzRun returns, RunEnd points into a dead frame, so the hook must not outlive the run.
    HostExitHook = nullptr;

    // Replacing the pipe on standard input also drops unread keys, so they cannot reach the next
    // run.
    dup2(savedInput, STDIN_FILENO);
    dup2(savedOutput, STDOUT_FILENO);
    close(savedInput);
    close(savedOutput);
    CloseDescriptorsOpenedSince(before);
    CheckPlatformAtRest();
    return ExitCode;
}

void FuzzFinding(const char* format, ...) {
    std::fputs("munk fuzz finding: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::abort();
}
