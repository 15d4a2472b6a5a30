/*
 * Starts munk on two pipes and follows it by polling. StartMunk fills a MunkProcess, which the
 * other functions share: -1 marks a closed descriptor, Shown collects output, and Reap records the
 * ending. The waiting functions loop until a deadline, reading output as they go, so that munk
 * does not stay blocked on a full pipe, and looking at the child through /proc, file sizes and
 * waitpid.
 */
#include "tests/support/munk_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/run_munk.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PollMilliseconds = 2;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// The -1 keeps a second call from closing the number again, which may by then belong to another
// file.
void CloseOnce(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool Reap(MunkProcess& munk, bool block) {
    // waitpid gives a child's status once, so the stored ending answers later calls.
    if (munk.Ending.Ended) return true;
    if (munk.Child < 0) return false;
    int status = 0;
    if (waitpid(munk.Child, &status, block ? 0 : WNOHANG) != munk.Child) return false;
    munk.Ending.Ended = true;
    if (WIFEXITED(status)) munk.Ending.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) munk.Ending.Signal = WTERMSIG(status);
    return true;
}

std::string ProcFile(pid_t child, const char* name) {
    std::ifstream file("/proc/" + std::to_string(child) + "/" + name);
    std::string text;
    // Reads to a NUL byte or the end; a process that is gone gives an empty text.
    std::getline(file, text, '\0');
    return text;
}

// The state letter of /proc/PID/stat, after the command name in parentheses.
char StateOf(pid_t child) {
    std::string stat = ProcFile(child, "stat");
    // The name may hold spaces and parentheses, so the last one counts: in 12 (a) b) S 1 the state
    // is S, two places after it.
    size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

bool HoldsOpen(pid_t child, const std::string& path) {
    char wanted[PATH_MAX];
    // The links in /proc hold resolved absolute paths, so the path is resolved the same way. One
    // that does not exist counts as not open.
    if (realpath(path.c_str(), wanted) == nullptr) return false;
    std::string fds = "/proc/" + std::to_string(child) + "/fd/";
    for (int fd = 0; fd < 256; ++fd) {
        char target[PATH_MAX];
        ssize_t length = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (std::string(target) == wanted) return true;
    }
    return false;
}

// A missing file counts as 0 bytes, so a wait can begin before munk creates it.
size_t SizeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? size_t(status.st_size) : 0;
}

}  // namespace

MunkProcess::~MunkProcess() {
    if (Child > 0 && !Ending.Ended) {
        kill(Child, SIGKILL);
        // Waiting after the kill leaves no zombie behind.
        Reap(*this, true);
    }
    CloseOnce(Input);
    CloseOnce(Output);
}

bool StartMunk(MunkProcess& munk, const std::vector<std::string>& arguments,
               const MunkStart& start) {
    int input[2], output[2];
    // Close-on-exec keeps the test's pipe ends out of munk: holding the write end of its own
    // input, it would never see the end of that input.
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (start.OutputClosed) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    }
    // dup2 onto itself takes the close-on-exec flag away.
    for (int fd : start.Inherited) posix_spawn_file_actions_adddup2(&actions, fd, fd);
    if (!start.Dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.Dir.c_str());

    // No window: the picture is not shown anywhere, and the wait is the console's own.
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("DISPLAY=", 0) == 0 || variable.rfind("WAYLAND_DISPLAY=", 0) == 0) {
            continue;
        }
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    // munk inherits the file size limit, which the test process keeps only while it starts
    // munk.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    if (start.FileSizeLimit != 0) {
        // Only the soft limit is changed; with the hard limit kept, the old value can be set again
        // afterwards.
        struct rlimit limit = {start.FileSizeLimit, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ProgramArguments line = MunkArguments(arguments);
    bool started = posix_spawn(&munk.Child, MUNK_BINARY, &actions, nullptr, line.Argv(),
                               environment.data()) == 0;
    if (start.FileSizeLimit != 0) setrlimit(RLIMIT_FSIZE, &saved);
    posix_spawn_file_actions_destroy(&actions);
    // The test gives up munk's ends, or reading munk's output would never come to an end after
    // munk is gone.
    close(input[0]);
    close(output[1]);
    munk.Input = input[1];
    munk.Output = output[0];
    if (start.OutputClosed) CloseOnce(munk.Output);
    return started;
}

void SendInput(MunkProcess& munk, const std::string& bytes) {
    // munk may have ended before it reads what the test types (an output it cannot create,
    // say); the write then fails with EPIPE instead of ending the test program.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (munk.Input >= 0 && done < bytes.size()) {
        ssize_t put = write(munk.Input, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return;
        done += size_t(put);
    }
}

void CloseInput(MunkProcess& munk) { CloseOnce(munk.Input); }

void CloseOutput(MunkProcess& munk) {
    // Takes up to 4096 bytes already waiting, which the close would lose.
    ReadOutput(munk, 0);
    CloseOnce(munk.Output);
}

// Does at most one read of up to 4096 bytes, so callers loop for more. With the output closed it
// sleeps instead, which keeps a loop with a pause from spinning.
void ReadOutput(MunkProcess& munk, int milliseconds) {
    if (munk.Output < 0) {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    struct pollfd wait = {munk.Output, POLLIN, 0};
    if (poll(&wait, 1, milliseconds) <= 0) return;
    char bytes[4096];
    ssize_t got = read(munk.Output, bytes, sizeof bytes);
    if (got > 0) {
        munk.Shown.append(bytes, size_t(got));
    } else if (got == 0) {
        CloseOnce(munk.Output);  // munk has ended, or closed its output
    }
}

bool WaitForTheWait(MunkProcess& munk, const std::string& picturePath,
                    const std::string& outputPath, size_t outputBytes, int timeoutMilliseconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (MillisecondsLeft(deadline) > 0) {
        ReadOutput(munk, PollMilliseconds);
        if (Reap(munk, false)) return false;
        // State S is any interruptible sleep, so the kernel function named in wchan is looked at
        // next: it must be a poll, not a blocked write, say.
        if (SizeOf(outputPath) < outputBytes || StateOf(munk.Child) != 'S') continue;
        if (ProcFile(munk.Child, "wchan").find("poll") == std::string::npos) continue;
        if (!HoldsOpen(munk.Child, picturePath)) return true;
    }
    return false;
}

bool WaitForOutputSize(MunkProcess& munk, const std::string& path, size_t bytes,
                       int timeoutMilliseconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (MillisecondsLeft(deadline) > 0) {
        // Size before ending: a munk that wrote enough and has already ended still gives true.
        if (SizeOf(path) >= bytes) return true;
        if (Reap(munk, false)) return false;
        ReadOutput(munk, 0);
    }
    return false;
}

MunkEnding WaitForEnd(MunkProcess& munk, int timeoutMilliseconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!Reap(munk, false)) {
        if (MillisecondsLeft(deadline) == 0) {
            kill(munk.Child, SIGKILL);
            Reap(munk, true);
            munk.Ending = MunkEnding{};
            return munk.Ending;
        }
        ReadOutput(munk, PollMilliseconds);
    }
    while (munk.Output >= 0) ReadOutput(munk, PollMilliseconds);
    // Output still in the pipe when munk ended has been read to its end by now, unless the test
    // closed it before.
    return munk.Ending;
}
