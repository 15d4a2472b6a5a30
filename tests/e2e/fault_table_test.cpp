// Inputs that are not files, outputs that fail, signals and changed files while munk runs:
// each row runs the built munk, acts at a given moment, and checks how the run ends, all it
// printed and what the output holds. Each row runs twice: without an output, and onto an
// older VORK file, which only a complete conversion may replace. No row may end with exit
// code 0 unless the output is complete and the report true, and none leaves a pending output.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/independent_reader.h"
#include "tests/support/munk_process.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/transcripts.h"

namespace {

// What munk has written to its pending output once it waits for Enter: magic, width and
// height.
constexpr size_t HeaderBytes = 10;
// One chunk on disk: the encoding is under way.
constexpr size_t EncodingUnderWay = 780 + 2 + 31996;

struct Picture {
    uint16_t Width, Height;
    Bytes Pixels;
};

// Bands in colours 1 to 200: a conversion that is over at once.
Picture Small() {
    Picture picture = {64, 48, Bytes(64 * 48)};
    for (size_t i = 0; i < picture.Pixels.size(); ++i) {
        picture.Pixels[i] = uint8_t(1 + (i / 5 + i / 64) % 200);
    }
    return picture;
}

// Noise fills a chunk every 32 thousand pixels or so: the encoder of 15 million pixels is
// busy for about a fifth of a second after the first chunk is on disk (under the
// sanitizers), and their stream is far more than a small file system holds. 12000 x 1300
// still fits the emulated card.
Picture Noise(uint16_t width, uint16_t height) {
    Picture picture = {width, height, Bytes(size_t(width) * height)};
    std::mt19937 random(11);
    for (uint8_t& pixel : picture.Pixels) pixel = uint8_t(1 + random() % 250);
    return picture;
}

enum class Moment : uint8_t {
    Start,     // right after munk starts
    TheWait,   // while munk waits for Enter, the picture decoded
    Encoding,  // after Enter, once the first chunk is on disk
};

enum class Left : uint8_t {
    AsItWas,   // no output file, or the older one byte for byte
    Complete,  // the whole picture, as the test reader reads it back
    Device,    // the output is a device; nothing to look at
};

const Bytes OldVork = {'V', 'O', 'R', 'K', 'V', '3', 'o', 'l', 'd'};

struct Ending {
    int ExitCode;  // or
    int Signal;    // when a signal ends the run
};

struct Scene {
    std::string Dir;
    Picture Shown;
    Bytes Pcx;
    std::string In = "pic.pcx";   // the picture's name on the command line
    std::string Out = "out.vrk";  // the output's name on the command line
    MunkStart Start;
    std::unique_ptr<TmpfsMount> Mount;
    std::vector<int> Held;  // descriptors the row keeps open while munk runs
    MunkProcess Munk;       // ends before anything above goes
    ~Scene() {
        for (int fd : Held) close(fd);
    }
    std::string InPath() const { return In[0] == '/' ? In : Dir + "/" + In; }
    std::string OutPath() const { return Out[0] == '/' ? Out : Dir + "/" + Out; }
};

using Step = void (*)(Scene&);

struct FaultCase {
    const char* Name;
    Step Arrange;  // before munk starts; may skip the row
    Moment When;
    Step Act;
    Ending End;
    std::string Transcript;  // IN and OUT stand for the names, REPORT for the true report
    Left Output;
};

void Nothing(Scene&) {}

void Enter(Scene& scene) {
    SendInput(scene.Munk, "\n");
    CloseInput(scene.Munk);
}

template <int Number>
void Send(Scene& scene) {
    kill(scene.Munk.Child, Number);
}

void UseNoise(Scene& scene) {
    scene.Shown = Noise(12000, 1300);
    scene.Pcx =
        MakePicturePcx(scene.Shown.Pixels, scene.Shown.Width, scene.Shown.Height, Bytes(768, 0x80));
}

void MakeFifo(Scene& scene) {
    scene.In = "fifo";
    ASSERT_EQ(mkfifo(scene.InPath().c_str(), 0666), 0);
}

// As the shell passes <(cat pic.pcx): a pipe whose writer stays open, under /dev/fd.
void MakePipe(Scene& scene) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ssize_t put = write(ends[1], scene.Pcx.data(), scene.Pcx.size());
    ASSERT_EQ(put, ssize_t(scene.Pcx.size()));
    scene.Held = {ends[0], ends[1]};
    scene.In = "/dev/fd/" + std::to_string(ends[0]);
    scene.Start.Inherited = {ends[0]};
}

void MakeSocket(Scene& scene) {
    scene.In = "socket";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = scene.InPath();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    scene.Held = {fd};
}

void UseDevNull(Scene& scene) { scene.In = "/dev/null"; }

void UseBlockDevice(Scene& scene) {
    scene.In = "/dev/loop0";
    struct stat status;
    if (stat(scene.In.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) {
        GTEST_SKIP() << "no block device /dev/loop0 on this machine";
    }
}

void MakeDirectory(Scene& scene) {
    scene.In = "folder";
    ASSERT_EQ(mkdir(scene.InPath().c_str(), 0777), 0);
}

void OutputOnDevFull(Scene& scene) { scene.Out = "/dev/full"; }

void OutputOnFullFileSystem(Scene& scene) {
    scene.Mount = std::make_unique<TmpfsMount>(64 * 1024);
    if (scene.Mount->Path.empty()) GTEST_SKIP() << scene.Mount->Failure;
    scene.Shown = Noise(640, 480);
    scene.Pcx = MakePicturePcx(scene.Shown.Pixels, 640, 480, Bytes(768, 0x80));
    scene.Out = scene.Mount->Path + "/out.vrk";
}

// As under ulimit -f: the encoding's first chunk passes the limit.
void LimitFileSize(Scene& scene) {
    scene.Shown = Noise(640, 480);
    scene.Pcx = MakePicturePcx(scene.Shown.Pixels, 640, 480, Bytes(768, 0x80));
    scene.Start.FileSizeLimit = 20000;
}

void CloseStandardOutput(Scene& scene) { scene.Start.OutputClosed = true; }

void BreakStandardOutput(Scene& scene) {
    CloseOutput(scene.Munk);
    Enter(scene);
}

void DeleteInput(Scene& scene) {
    ASSERT_EQ(unlink(scene.InPath().c_str()), 0);
    Enter(scene);
}

void TruncateInput(Scene& scene) {
    ASSERT_EQ(truncate(scene.InPath().c_str(), 100), 0);
    Enter(scene);
}

// A second run onto the same output while the first holds it: refused, and the output is
// as it was.
void SecondRunOntoTheOutput(Scene& scene) {
    WriteFileBytes(scene.Dir + "/other.pcx", MakePicturePcx(Bytes(16, 3), 4, 4, Bytes(768, 0x40)));
    Bytes before = ReadFileBytes(scene.OutPath());
    RunResult second = RunMunkProgram({"c", "other.pcx", scene.Out}, "\n", scene.Dir);
    EXPECT_EQ(second.ExitCode, 5);
    EXPECT_EQ(second.Output, Banner + "Cannot create " + scene.Out + "\n");
    EXPECT_EQ(ReadFileBytes(scene.OutPath()), before);
    Enter(scene);
}

const std::string NotFound = Banner + "\nFile not found: IN\n\n";

const FaultCase FaultCases[] = {
    // Inputs that are no regular file count as missing, and nothing waits for them.
    {"FifoWithoutWriter", MakeFifo, Moment::Start, Nothing, {2, 0}, NotFound, Left::AsItWas},
    {"Pipe", MakePipe, Moment::Start, Nothing, {2, 0}, NotFound, Left::AsItWas},
    {"Socket", MakeSocket, Moment::Start, Nothing, {2, 0}, NotFound, Left::AsItWas},
    {"CharacterDevice", UseDevNull, Moment::Start, Nothing, {2, 0}, NotFound, Left::AsItWas},
    {"BlockDevice", UseBlockDevice, Moment::Start, Nothing, {2, 0}, NotFound, Left::AsItWas},
    {"Directory", MakeDirectory, Moment::Start, Nothing, {2, 0}, NotFound, Left::AsItWas},
    // Outputs that fail.
    {"OutputOnDevFull",
     OutputOnDevFull,
     Moment::Start,
     Enter,
     {101, 0},
     Banner + "Runtime error 101 at 0004:0101.\n",
     Left::Device},
    {"FullFileSystem",
     OutputOnFullFileSystem,
     Moment::Start,
     Enter,
     {101, 0},
     Banner + "Runtime error 101 at 0004:0201.\n",
     Left::AsItWas},
    {"FileSizeLimit",
     LimitFileSize,
     Moment::Start,
     Enter,
     {101, 0},
     Banner + "Runtime error 101 at 0004:0201.\n",
     Left::AsItWas},
    {"TwoRunsOntoOneOutput",
     Nothing,
     Moment::TheWait,
     SecondRunOntoTheOutput,
     {0, 0},
     Banner + "REPORT",
     Left::Complete},
    // The console.
    {"StandardOutputClosed", CloseStandardOutput, Moment::Start, Enter, {6, 0}, "", Left::AsItWas},
    {"BrokenPipeAtTheReport",
     Nothing,
     Moment::TheWait,
     BreakStandardOutput,
     {29, 0},
     Banner,
     Left::Complete},
    // Signals.
    {"SigintAtTheWait",
     Nothing,
     Moment::TheWait,
     Send<SIGINT>,
     {255, 0},
     Banner + "^C\n",
     Left::AsItWas},
    {"SigtermAtTheWait",
     Nothing,
     Moment::TheWait,
     Send<SIGTERM>,
     {-1, SIGTERM},
     Banner,
     Left::AsItWas},
    {"SighupAtTheWait",
     Nothing,
     Moment::TheWait,
     Send<SIGHUP>,
     {-1, SIGHUP},
     Banner,
     Left::AsItWas},
    {"SigintDuringTheEncoding",
     UseNoise,
     Moment::Encoding,
     Send<SIGINT>,
     {255, 0},
     Banner + "\n^C\n",
     Left::Complete},
    {"SigtermDuringTheEncoding",
     UseNoise,
     Moment::Encoding,
     Send<SIGTERM>,
     {-1, SIGTERM},
     Banner,
     Left::AsItWas},
    {"SighupDuringTheEncoding",
     UseNoise,
     Moment::Encoding,
     Send<SIGHUP>,
     {-1, SIGHUP},
     Banner,
     Left::AsItWas},
    // The picture changes once it is decoded.
    {"InputDeletedAtTheWait",
     Nothing,
     Moment::TheWait,
     DeleteInput,
     {2, 0},
     Banner + "Runtime error 002 at 0001:0104.\n",
     Left::Complete},
    // The report gives the length the picture has when it is measured.
    {"InputTruncatedAtTheWait",
     Nothing,
     Moment::TheWait,
     TruncateInput,
     {0, 0},
     Banner + "REPORT",
     Left::Complete},
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

size_t FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? size_t(status.st_size) : 0;
}

// The report of a conversion of the picture, with the lengths the files have now.
std::string TrueReport(const Scene& scene, const Bytes& vork) {
    bool used[256] = {};
    for (uint8_t pixel : scene.Shown.Pixels) used[pixel] = true;
    uint16_t escape = 0;
    while (used[escape]) ++escape;
    return ReportText(scene.Shown.Width, scene.Shown.Height, escape, FileSize(scene.InPath()),
                      vork.size()) +
           (scene.Shown.Height <= 200 ? Attention : "") + Closing;
}

// Failures name the row, not its bytes.
void PrintTo(const FaultCase& test, std::ostream* out) { *out << test.Name; }

class FaultTable : public testing::TestWithParam<std::tuple<FaultCase, bool>> {};

TEST_P(FaultTable, EndsAsItMust) {
    const auto& [test, existing] = GetParam();
    Scene scene;
    scene.Dir = TempDir();
    scene.Start.Dir = scene.Dir;
    scene.Shown = Small();
    scene.Pcx =
        MakePicturePcx(scene.Shown.Pixels, scene.Shown.Width, scene.Shown.Height, Bytes(768, 0x80));
    test.Arrange(scene);
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFileBytes(scene.Dir + "/pic.pcx", scene.Pcx);
    if (existing) WriteFileBytes(scene.OutPath(), OldVork);
    const std::string pending = PendingPath(scene.OutPath());

    ASSERT_TRUE(StartMunk(scene.Munk, {"c", scene.In, scene.Out}, scene.Start));
    if (test.When != Moment::Start) {
        ASSERT_TRUE(WaitForTheWait(scene.Munk, scene.InPath(), pending, HeaderBytes))
            << "munk did not reach the wait for Enter: " << scene.Munk.Shown;
    }
    if (test.When == Moment::Encoding) {
        Enter(scene);
        ASSERT_TRUE(WaitForOutputSize(scene.Munk, pending, EncodingUnderWay))
            << "the encoding did not begin: " << scene.Munk.Shown;
    }
    test.Act(scene);
    if (HasFatalFailure()) return;

    MunkEnding ending = WaitForEnd(scene.Munk);
    ASSERT_TRUE(ending.Ended) << "munk was still running; it printed: " << scene.Munk.Shown;
    EXPECT_EQ(ending.ExitCode, test.End.ExitCode);
    EXPECT_EQ(ending.Signal, test.End.Signal);

    Bytes vork = test.Output == Left::Device ? Bytes() : ReadFileBytes(scene.OutPath());
    std::string expected = Replaced(Replaced(test.Transcript, "IN", scene.In), "OUT", scene.Out);
    expected = Replaced(expected, "REPORT", TrueReport(scene, vork));
    EXPECT_EQ(scene.Munk.Shown, expected);

    VorkImage image = ReadVork(vork);
    switch (test.Output) {
        case Left::AsItWas:
            EXPECT_EQ(FileIsThere(scene.OutPath()), existing);
            if (existing) {
                EXPECT_EQ(vork, OldVork);
            }
            break;
        case Left::Complete:
            EXPECT_EQ(image.Error, "");
            EXPECT_TRUE(image.Pixels == scene.Shown.Pixels) << "the picture does not read back";
            break;
        case Left::Device:
            break;
    }
    if (test.Output != Left::Device) {
        EXPECT_FALSE(FileIsThere(pending)) << "the pending output is left behind";
    }
    // A run that ends with 0 has written all of the picture and told the truth about it.
    if (ending.Ended && ending.ExitCode == 0) {
        EXPECT_EQ(image.Error, "");
        EXPECT_EQ(scene.Munk.Shown, Banner + TrueReport(scene, vork));
    }
}

// Every row once with no output and once onto an older file, but for a row whose output is a
// device: a device has no older content to keep.
std::vector<std::tuple<FaultCase, bool>> FaultRuns() {
    std::vector<std::tuple<FaultCase, bool>> runs;
    for (const FaultCase& test : FaultCases) {
        runs.emplace_back(test, false);
        if (test.Output != Left::Device) runs.emplace_back(test, true);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(FaultRuns()), [](const auto& info) {
    return std::string(std::get<0>(info.param).Name) +
           (std::get<1>(info.param) ? "OntoAnOlderFile" : "");
});

#if defined(__x86_64__)
constexpr int NoPtrace = 125;  // the exit code of a child that may not be traced

// Runs munk c pic.pcx out.vrk in dir under ptrace, with standard input a pipe already at its
// end, and sends SIGINT the moment munk's read of standard input begins: the read then
// delivers the end of input with the break pending, the order a Ctrl-C that also ends a
// pipe's producer can take. The exit code, or -1; breakSent tells whether the read came.
int RunWithABreakInTheRead(const std::string& dir, const std::string& transcript, bool& breakSent) {
    breakSent = false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    ProgramArguments line = MunkArguments({"c", "pic.pcx", "out.vrk"});
    pid_t child = fork();
    if (child == 0) {
        int out = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || dup2(ends[0], STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        // The leak check at the end would trace the process itself, which is traced already.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(NoPtrace);
        raise(SIGSTOP);
        execv(line.Words[0].c_str(), line.Argv());
        _exit(127);
    }
    close(ends[0]);
    close(ends[1]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (!WIFSTOPPED(status)) return -1;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long pass = 0;  // the signal the stopped process is given when it goes on
    for (;;) {
        ptrace(PTRACE_SYSCALL, child, nullptr, pass);
        pass = 0;
        if (waitpid(child, &status, 0) != child) return -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -1;
        int stopped = WSTOPSIG(status);
        if (stopped == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info call = {};
            if (!breakSent && ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0 &&
                call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_read &&
                call.entry.args[0] == STDIN_FILENO) {
                kill(child, SIGINT);
                breakSent = true;
            }
            continue;
        }
        if (stopped != SIGTRAP) pass = stopped;  // the SIGTRAP is the exec's own
    }
}

// A break that comes with the end of input is a break: the output is not put in place, and
// munk ends with "^C" and 255, every time.
TEST(BreakWithTheEndOfInput, EndsAsABreakEveryTime) {
    constexpr int Runs = 100;
    const Picture shown = Small();
    const Bytes pcx = MakePicturePcx(shown.Pixels, shown.Width, shown.Height, Bytes(768, 0x80));
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const bool existing = run % 2 == 1;
        const std::string dir = TempDir();
        WriteFileBytes(dir + "/pic.pcx", pcx);
        if (existing) WriteFileBytes(dir + "/out.vrk", OldVork);
        bool breakSent = false;
        int exitCode = RunWithABreakInTheRead(dir, dir + "/transcript", breakSent);
        if (exitCode == NoPtrace) GTEST_SKIP() << "this machine does not let a test trace munk";
        ASSERT_TRUE(breakSent) << "munk never read its standard input";
        EXPECT_EQ(exitCode, 255);
        Bytes transcript = ReadFileBytes(dir + "/transcript");
        EXPECT_EQ(std::string(transcript.begin(), transcript.end()), Banner + "^C\n");
        EXPECT_EQ(FileIsThere(dir + "/out.vrk"), existing);
        if (existing) {
            EXPECT_EQ(ReadFileBytes(dir + "/out.vrk"), OldVork);
        }
        EXPECT_FALSE(FileIsThere(PendingPath(dir + "/out.vrk")));
        if (HasFailure()) break;
    }
}
#endif

}  // namespace
