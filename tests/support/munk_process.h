// Runs the built munk with its standard input and output on pipes the test holds, so that a
// test can act while munk runs: type Enter, send a signal, close the output, change files.
//   StartMunk        start MUNK_BINARY with arguments in a directory
//   SendInput        bytes on munk's standard input
//   CloseInput       the end of munk's standard input
//   CloseOutput      the test's end of munk's standard output: munk's next write breaks
//   ReadOutput       what munk writes, for up to a number of milliseconds
//   WaitForTheWait   until munk waits for Enter with the picture decoded
//   WaitForOutputSize  until a file munk writes has grown to a size
//   WaitForEnd       until munk ends: its exit code or the signal that ended it
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct MunkStart {
    std::string Dir;             // the working directory
    bool OutputClosed = false;   // munk starts with no standard output at all
    std::vector<int> Inherited;  // descriptors munk inherits as they are (for /dev/fd/N)
    uint64_t FileSizeLimit = 0;  // bytes a file munk writes may reach (ulimit -f); 0: none
};

struct MunkEnding {
    bool Ended = false;  // false: still running when the time ran out (it is then killed)
    int ExitCode = -1;   // when it exited
    int Signal = 0;      // when a signal ended it
};

struct MunkProcess {
    pid_t Child = -1;
    int Input = -1;     // write end of munk's standard input
    int Output = -1;    // read end of munk's standard output
    std::string Shown;  // everything munk has written so far
    MunkEnding Ending;

    MunkProcess() = default;
    MunkProcess(const MunkProcess&) = delete;
    MunkProcess& operator=(const MunkProcess&) = delete;
    ~MunkProcess();  // kills a process still running
};

constexpr int MunkTimeoutMilliseconds = 60000;

bool StartMunk(MunkProcess& munk, const std::vector<std::string>& arguments,
               const MunkStart& start);
void SendInput(MunkProcess& munk, const std::string& bytes);
void CloseInput(MunkProcess& munk);
void CloseOutput(MunkProcess& munk);
void ReadOutput(MunkProcess& munk, int milliseconds);
// True once munk sleeps in its console wait, has written at least outputBytes to
// outputPath, and no longer holds picturePath open: the picture has been decoded.
bool WaitForTheWait(MunkProcess& munk, const std::string& picturePath,
                    const std::string& outputPath, size_t outputBytes,
                    int timeoutMilliseconds = MunkTimeoutMilliseconds);
// True once path holds at least bytes; false when munk ends before or the time runs out.
// It looks without pause, so that the moment is caught while munk is still writing.
bool WaitForOutputSize(MunkProcess& munk, const std::string& path, size_t bytes,
                       int timeoutMilliseconds = MunkTimeoutMilliseconds);
MunkEnding WaitForEnd(MunkProcess& munk, int timeoutMilliseconds = MunkTimeoutMilliseconds);
