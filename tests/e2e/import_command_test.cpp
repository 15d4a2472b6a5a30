// vork import as a user runs it: the round trip through vork export and munk to the very same
// VORK file, plain and protected; the refusals, each with its exact message and exit code,
// an existing output left byte for byte as it was and nothing left behind; a batch on several
// workers with one line per picture in the order given; and the command line's mistakes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/independent_reader.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/vork_files.h"

extern char** environ;

namespace {

// A shell command of the test's own, in dir; it must succeed.
void Make(const std::string& dir, const std::string& command) {
    ProgramArguments line = {{"/bin/sh", "-c", command}, {}};
    ASSERT_EQ(RunWithFiles(line, dir, "/dev/null", dir + "/.make.log", dir + "/.make.log"), 0)
        << command;
    std::remove((dir + "/.make.log").c_str());
}

// A photo-like picture of ImageMagick's plasma, the same for every seed given.
std::string Plasma(const std::string& size, int seed, const std::string& name) {
    return "convert -seed " + std::to_string(seed) + " -size " + size + " plasma:fractal " + name;
}

// A PNG of Python's zlib, of any size ImageMagick's limits would refuse: RGB rows of one
// colour, or only the header and an empty IDAT when empty is set.
std::string PythonPng(uint32_t width, uint32_t height, bool empty, const std::string& name) {
    return "/usr/bin/python3 -c \"import struct, zlib\n"
           "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', "
           "zlib.crc32(k + d))\n"
           "w, h = " +
           std::to_string(width) + ", " + std::to_string(height) +
           "\n"
           "rows = b'' if " +
           (empty ? "True" : "False") +
           " else b''.join(b'\\\\0' + b'\\\\xc8\\\\x1e\\\\x1e' * w for _ in range(h))\n"
           "open('" +
           name +
           "', 'wb').write(b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n' + chunk(b'IHDR', "
           "struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(rows)) + "
           "chunk(b'IEND', b''))\"";
}

// ---- The round trip ---------------------------------------------------------------------

struct RoundTripCase {
    const char* Name;
    const char* Size;
    const char* Extension;
    size_t PasswordLength;  // 0: plain
};

const RoundTripCase RoundTripCases[] = {
    {"Plain333x217Png", "333x217", "png", 0},    {"Protected333x217Png", "333x217", "png", 9},
    {"Plain1025x769Jpeg", "1025x769", "jpg", 0}, {"Protected1025x769Jpeg", "1025x769", "jpg", 126},
    {"Protected1x1Png", "1x1", "png", 2},
};

void PrintTo(const RoundTripCase& row, std::ostream* out) { *out << row.Name; }

class ImportRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// vork import -o a.vrk, vork export a.vrk a.pcx, munk c a.pcx b.vrk: a and b are one file.
TEST_P(ImportRoundTrip, MunkWritesTheSameFileFromTheExportedPcx) {
    const RoundTripCase& row = GetParam();
    const std::string dir = TempDir();
    const std::string picture = std::string("photo.") + row.Extension;
    Make(dir, Plasma(row.Size, 5, picture));
    const bool protect = row.PasswordLength != 0;
    const Bytes password = protect ? TestPassword(row.PasswordLength, 11) : Bytes();
    std::string input(password.begin(), password.end());
    if (protect) input += "\n";

    std::vector<std::string> import = {"import", "-o", "a.vrk", picture};
    if (protect) import.insert(import.begin() + 1, "-p");
    const VorkRun imported = RunVork(import, input, dir);
    ASSERT_EQ(imported.ExitCode, 0) << imported.Error;
    std::vector<std::string> exportLine = {"export", "a.vrk", "a.pcx"};
    if (protect) exportLine.insert(exportLine.begin() + 1, "-p");
    const VorkRun exported = RunVork(exportLine, input, dir);
    ASSERT_EQ(exported.ExitCode, 0) << exported.Error;
    ASSERT_EQ(RunMunkProgram({protect ? "p" : "c", "a.pcx", "b.vrk"}, input, dir).ExitCode, 0);

    const Bytes a = ReadFileBytes(dir + "/a.vrk");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadFileBytes(dir + "/b.vrk"));
    const VorkImage image = protect ? ReadProtectedVork(a, password) : ReadVork(a);
    EXPECT_EQ(image.Error, "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, ImportRoundTrip, testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Refusals ---------------------------------------------------------------------------

struct RefusalCase {
    const char* Name;
    const char* Picture;  // made in the test's folder by Command
    std::string Command;
    std::vector<std::string> Options;
    const char* Error;  // standard error, exactly
};

const RefusalCase RefusalCases[] = {
    {"NotAPicture",
     "notes.txt",
     "echo 'a shopping list' > notes.txt",
     {},
     "vork: notes.txt: not a picture vork reads (PNG, JPEG, GIF, BMP, WebP, TIFF, PNM or PCX)\n"},
    {"Missing", "missing.png", "true", {}, "vork: missing.png: No such file or directory\n"},
    {"Directory", "folder.png", "mkdir folder.png", {}, "vork: folder.png: not a regular file\n"},
    {"DamagedPng",
     "photo.png",
     Plasma("200x150", 3, "photo.png") +
         " && printf 'XXXXXXXXXXXXXXXX' | dd of=photo.png bs=1 seek=3000 conv=notrunc 2>/dev/null",
     {},
     "vork: photo.png: the picture is damaged or cut short\n"},
    {"TruncatedPng",
     "photo.png",
     Plasma("200x150", 3, "whole.png") + " && head -c 20000 whole.png > photo.png && rm whole.png",
     {},
     "vork: photo.png: the picture is damaged or cut short\n"},
    {"TruncatedJpeg",
     "photo.jpg",
     Plasma("400x300", 3, "whole.jpg") + " && head -c 9000 whole.jpg > photo.jpg && rm whole.jpg",
     {},
     "vork: photo.jpg: the picture is damaged or cut short\n"},
    {"PnmWidthNotANumber",
     "bad.pbm",
     "printf 'P4 A 2\\n\\377\\377' > bad.pbm",
     {},
     "vork: bad.pbm: the picture is damaged or cut short\n"},
    {"Bomb100000x100000",
     "bomb.png",
     PythonPng(100000, 100000, true, "bomb.png"),
     {},
     "vork: bomb.png: the picture claims 100000x100000 pixels; vork takes at most 65535 a side "
     "and 16777216 in all\n"},
    {"TooLargeForTheDisplay",
     "wide.png",
     PythonPng(65535, 2, false, "wide.png"),
     {},
     "vork: wide.png: The picture is too large for this display! Use --fit, for example --fit "
     "1280x1024.\n"},
    {"DirectoryIsAFile",
     "photo.png",
     Plasma("20x10", 3, "photo.png") + " && echo > plain",
     {"-d", "plain"},
     "vork: plain: not a directory\n"},
    {"DirectoryMissing",
     "photo.png",
     Plasma("20x10", 3, "photo.png"),
     {"-d", "nowhere"},
     "vork: nowhere: cannot be the folder of -d: No such file or directory\n"},
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.Name; }

class ImportRefusal : public testing::TestWithParam<RefusalCase> {};

// Refused with exit code 1 and the message; the existing output is untouched and no other
// file appears.
TEST_P(ImportRefusal, NamesThePictureAndLeavesTheOutputAsItWas) {
    const RefusalCase& row = GetParam();
    const std::string dir = TempDir();
    Make(dir, row.Command);
    const std::string name = row.Picture;
    const std::string out = name.substr(0, name.rfind('.')) + ".vrk";
    const Bytes old = {'o', 'l', 'd'};
    WriteFileBytes(dir + "/" + out, old);
    const std::vector<std::string> before = FilesIn(dir);

    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
    arguments.push_back(row.Picture);
    const VorkRun run = RunVork(arguments, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, row.Error);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(FilesIn(dir), before);
    EXPECT_EQ(ReadFileBytes(dir + "/" + out), old);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ImportRefusal, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The picture that is too large converts once --fit brings it within a display mode.
TEST(ImportFit, BringsATooLargePictureWithinTheBox) {
    const std::string dir = TempDir();
    Make(dir, PythonPng(65535, 2, false, "wide.png") + " && " + Plasma("900x700", 4, "tall.png"));
    const VorkRun wide = RunVork({"import", "--fit", "1280x1024", "wide.png", "tall.png"}, "", dir);
    ASSERT_EQ(wide.ExitCode, 0) << wide.Error;
    const VorkImage a = ReadVork(ReadFileBytes(dir + "/wide.vrk"));
    EXPECT_EQ(a.Width, 1280);
    EXPECT_EQ(a.Height, 1);
    // Within the box already: as it is.
    const VorkImage b = ReadVork(ReadFileBytes(dir + "/tall.vrk"));
    EXPECT_EQ(b.Width, 900);
    EXPECT_EQ(b.Height, 700);

    ASSERT_EQ(RunVork({"import", "--fit=640x400", "tall.png"}, "", dir).ExitCode, 0);
    const VorkImage c = ReadVork(ReadFileBytes(dir + "/tall.vrk"));
    EXPECT_EQ(c.Width, 514);  // 900 x 400 / 700, rounded
    EXPECT_EQ(c.Height, 400);
}

// A folder on a read-only file system is refused before any picture is converted.
TEST(ImportDirectory, ReadOnlyFileSystemIsRefused) {
    TmpfsMount mounted(1 << 20);
    if (mounted.Path.empty()) GTEST_SKIP() << mounted.Failure;
    if (!mounted.MakeReadOnly()) GTEST_SKIP() << mounted.Failure;
    const std::string dir = TempDir();
    Make(dir, Plasma("20x10", 3, "photo.png"));
    const VorkRun run = RunVork({"import", "-d", mounted.Path, "photo.png"}, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: " + mounted.Path + ": cannot be written: Read-only file system\n");
    EXPECT_TRUE(FilesIn(mounted.Path).empty());
}

// A file system that fills up while the stream is written: the core's own runtime error,
// named as a full disk, and no file left.
TEST(ImportDirectory, FullFileSystemLeavesNothing) {
    TmpfsMount mounted(64 * 1024);
    if (mounted.Path.empty()) GTEST_SKIP() << mounted.Failure;
    const std::string dir = TempDir();
    Make(dir, Plasma("640x480", 3, "photo.png"));
    const VorkRun run = RunVork({"import", "-d", mounted.Path, "photo.png"}, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    const std::string start =
        "vork: photo.png: " + mounted.Path +
        "/photo.vrk cannot be written: the disk is full (Runtime error 101 at ";
    EXPECT_EQ(run.Error.substr(0, start.size()), start) << run.Error;
    EXPECT_TRUE(FilesIn(mounted.Path).empty());
}

// ---- Batches ----------------------------------------------------------------------------

// text as shape says, where each '#' stands for one or more decimal digits.
bool HasShape(const std::string& text, const std::string& shape) {
    size_t t = 0;
    for (char wanted : shape) {
        if (wanted != '#') {
            if (t == text.size() || text[t] != wanted) return false;
            ++t;
            continue;
        }
        const size_t start = t;
        while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
        if (t == start) return false;
    }
    return t == text.size();
}

// Three workers for five pictures, one of them no picture and one whose output another one
// takes: a line for each converted one in the order given, each failure named, exit 1.
TEST(ImportBatch, ConvertsEveryPictureItCanAndNamesTheRest) {
    const std::string dir = TempDir();
    Make(dir, Plasma("64x48", 1, "a.png") + " && " + Plasma("300x200", 2, "b.jpg") +
                  " && echo text > c.png && " + Plasma("20x20", 3, "d.gif") + " && " +
                  Plasma("30x30", 4, "a.bmp") + " && mkdir out");
    const VorkRun run = RunVork(
        {"import", "-j", "3", "-d", "out", "a.png", "b.jpg", "c.png", "d.gif", "a.bmp"}, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(HasShape(run.Output,
                         "a.png -> out/a.vrk: 64x48, # colours, PSNR #.# dB, # bytes\n"
                         "b.jpg -> out/b.vrk: 300x200, 255 colours, PSNR #.# dB, # bytes\n"
                         "d.gif -> out/d.vrk: 20x20, # colours, PSNR #.# dB, # bytes\n"
                         "3 of 5 pictures converted in #.# s (#.# per second)\n"))
        << run.Output;
    EXPECT_EQ(run.Error,
              "vork: c.png: not a picture vork reads (PNG, JPEG, GIF, BMP, WebP, TIFF, PNM or "
              "PCX)\n"
              "vork: a.bmp: its output out/a.vrk is the output of a.png\n"
              "vork: not converted: c.png, a.bmp\n");
    EXPECT_EQ(FilesIn(dir + "/out"), (std::vector<std::string>{"a.vrk", "b.vrk", "d.vrk"}));
    for (const char* name : {"a.vrk", "b.vrk", "d.vrk"})
        EXPECT_EQ(ReadVork(ReadFileBytes(dir + "/out/" + name)).Error, "") << name;
}

// One password for every picture of a protected batch, read once from standard input.
TEST(ImportBatch, ProtectsEveryPictureWithTheOnePassword) {
    const std::string dir = TempDir();
    Make(dir, Plasma("64x48", 1, "a.png") + " && " + Plasma("50x40", 2, "b.png"));
    const Bytes password = TestPassword(12, 3);
    const std::string input = std::string(password.begin(), password.end()) + "\n";
    const VorkRun run = RunVork({"import", "-p", "a.png", "b.png"}, input, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Error;
    for (const char* name : {"a.vrk", "b.vrk"}) {
        const Bytes file = ReadFileBytes(dir + "/" + name);
        EXPECT_EQ(ReadProtectedVork(file, password).Error, "") << name;
        EXPECT_NE(ReadVork(file).Error, "") << name << " reads as plain";
    }
}

// At a terminal: the password asked for without echo, a progress bar on standard error, and
// no display opened by the workers, whose card goes in and out of its modes unseen.
TEST(ImportBatch, DrawsAProgressBarAtATerminalAndNoPicture) {
    const std::string dir = TempDir();
    Make(dir, Plasma("64x48", 1, "a.png") + " && " + Plasma("50x40", 2, "b.png"));
    PtySession terminal;
    PtyOptions options;
    options.Dir = dir;
    ASSERT_TRUE(StartPtyFunction(
        terminal,
        [] {
            char* words[] = {const_cast<char*>(VORK_BINARY), const_cast<char*>("import"),
                             const_cast<char*>("-p"),        const_cast<char*>("a.png"),
                             const_cast<char*>("b.png"),     nullptr};
            execv(VORK_BINARY, words);
            return 127;
        },
        options));
    ASSERT_TRUE(ReadUntil(terminal, "Password: "));
    SendKeys(terminal, "two words\r");
    EXPECT_EQ(WaitForExit(terminal), 0) << terminal.Output;
    EXPECT_NE(terminal.Output.find("] 2/2"), std::string::npos) << terminal.Output;
    EXPECT_NE(terminal.Output.find("2 of 2 pictures converted"), std::string::npos);
    EXPECT_EQ(terminal.Output.find("two words"), std::string::npos);
    EXPECT_EQ(terminal.Output.find("\x1b[?1049h"), std::string::npos) << "a display opened";
    const Bytes password = {'t', 'w', 'o', ' ', 'w', 'o', 'r', 'd', 's'};
    EXPECT_EQ(ReadProtectedVork(ReadFileBytes(dir + "/a.vrk"), password).Error, "");
}

// ---- The command line -------------------------------------------------------------------

struct UsageCase {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* FirstLine;  // of standard error
};

const UsageCase UsageCases[] = {
    {"NoPicture", {"import"}, "vork: import needs at least one PICTURE\n"},
    {"OneColour",
     {"import", "--colours", "1", "a.png"},
     "vork: '1' for --colours is not a number from 2 to 255\n"},
    {"EmptyBox",
     {"import", "--fit=0x400", "a.png"},
     "vork: '0x400' for --fit is not WxH, for example 1024x768\n"},
    {"BadBackground",
     {"import", "--background", "purple", "a.png"},
     "vork: 'purple' for --background is not RRGGBB in hex, black or white\n"},
    {"NoJobs",
     {"import", "-j", "0", "a.png"},
     "vork: '0' for --jobs is not a number from 1 to 64\n"},
    {"OutputOfTwo",
     {"import", "-o", "x.vrk", "a.png", "b.png"},
     "vork: -o names the output of one PICTURE; use -d for several\n"},
    {"OutputAndDirectory",
     {"import", "-o", "x.vrk", "-d", "out", "a.png"},
     "vork: -o and -d do not go together\n"},
    {"UnknownOption", {"import", "--colour", "9", "a.png"}, "vork: unknown option '--colour'\n"},
    {"OutputToStandardOutput",
     {"import", "-o", "-", "a.png"},
     "vork: -o - would write the VORK file to standard output, which carries the report; name "
     "a file\n"},
    {"ValueMissing", {"import", "a.png", "-d"}, "vork: -d needs a directory\n"},
};

void PrintTo(const UsageCase& row, std::ostream* out) { *out << row.Name; }

class ImportUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(ImportUsage, IsRefusedWithExitCode2AndTheUsage) {
    const UsageCase& row = GetParam();
    const VorkRun run = RunVork(row.Arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Error.substr(0, run.Error.find('\n') + 1), row.FirstLine);
    EXPECT_NE(run.Error.find("Try 'vork import --help'"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, ImportUsage, testing::ValuesIn(UsageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ImportUsage, HelpAndVersionGoToStandardOutput) {
    const VorkRun help = RunVork({"import", "--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Output.rfind("Usage: vork import [-p] [options] PICTURE...\n", 0), 0u);
    EXPECT_EQ(help.Error, "");
    for (const char* option : {"--version", "-V"}) {
        const VorkRun version = RunVork({"-p", "import", option});
        EXPECT_EQ(version.ExitCode, 0) << option;
        EXPECT_EQ(version.Output, std::string("vork (munk) ") + MUNK_VERSION + "\n");
    }
}

// The spellings users type: --colors as --colours, and WxH with a capital X.
TEST(ImportUsage, TakesColorsAndACapitalX) {
    const std::string dir = TempDir();
    Make(dir, Plasma("30x20", 5, "a.png"));
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"import", "--colors", "16", "--fit", "20X10", "a.png"},
          {"import", "--colors=16", "--fit=20X10", "a.png"}}) {
        const VorkRun run = RunVork(line, "", dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Error;
        EXPECT_NE(run.Output.find("15x10, 16 colours"), std::string::npos) << run.Output;
    }
}

// The report is what the run is asked for: one that cannot be written fails the run, as
// for info and export.
TEST(ImportReport, ThatCannotBeWrittenFailsTheRun) {
    const std::string dir = TempDir();
    Make(dir, Plasma("20x10", 3, "a.png"));
    const VorkRun full = RunVork({"import", "a.png"}, "", dir, "/dev/full");
    EXPECT_EQ(full.ExitCode, 1);
    EXPECT_EQ(full.Error, "vork: standard output: cannot be written: No space left on device\n");
    ProgramArguments closed = {
        {"/bin/sh", "-c", "\"$0\" \"$@\" >&-", VORK_BINARY, "import", "-o", "c.vrk", "a.png"}, {}};
    std::string own = TempDir();
    WriteFileBytes(own + "/in", {});
    EXPECT_EQ(RunWithFiles(closed, dir, own + "/in", own + "/out", own + "/err"), 1);
    Bytes error = ReadFileBytes(own + "/err");
    EXPECT_EQ(std::string(error.begin(), error.end()),
              "vork: standard output: cannot be written: Bad file descriptor\n");
}

// A password for new files is a line that ends, as in munk's dialogue.
TEST(ImportPassword, LineWithoutItsEndIsRefused) {
    const std::string dir = TempDir();
    Make(dir, Plasma("20x10", 3, "a.png"));
    const VorkRun run = RunVork({"import", "-p", "a.png"}, "secret", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: password: the input ends before the password's line does\n");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"a.png"});
}

// ---- Workers ----------------------------------------------------------------------------

// The state letter of /proc/PID/stat, or 0 when there is no such process.
char ProcessState(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// The children of a process, from /proc.
std::vector<pid_t> ChildrenOf(pid_t process) {
    const std::string p = std::to_string(process);
    std::ifstream file("/proc/" + p + "/task/" + p + "/children");
    std::vector<pid_t> children;
    for (long child = 0; file >> child;) children.push_back(pid_t(child));
    return children;
}

// Whether a worker has set itself up to end with its parent: it asks for that first, then
// sends its standard output into the pipe to its parent, where the import's own is a file.
bool WorkerIsSetUp(pid_t worker) {
    char target[64] = {};
    const std::string link = "/proc/" + std::to_string(worker) + "/fd/1";
    return readlink(link.c_str(), target, sizeof target - 1) > 0 &&
           std::string(target).rfind("pipe:", 0) == 0;
}

// A killed import takes its worker with it. SIGTERM leaves nothing; after SIGKILL, the
// leftover pending file is taken over and gone after the next import onto the same name.
class ImportWorkers : public testing::TestWithParam<int> {};

TEST_P(ImportWorkers, EndWithTheirParentAndLeaveNothingForLong) {
    const int ending = GetParam();
    const std::string dir = TempDir();
    Make(dir, Plasma("1000x1000", 4, "big.png") + " && " + Plasma("20x10", 3, "small.png"));
    char* argv[] = {const_cast<char*>(VORK_BINARY),
                    const_cast<char*>("import"),
                    const_cast<char*>("-j"),
                    const_cast<char*>("1"),
                    const_cast<char*>("--dither"),
                    const_cast<char*>("big.png"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t parent = -1;
    ASSERT_EQ(posix_spawn(&parent, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::vector<pid_t> workers;
    for (int waited = 0; waited < 60000 && workers.empty(); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (FileIsThere(dir + "/big.vrk.munk-new")) workers = ChildrenOf(parent);
    }
    ASSERT_FALSE(workers.empty()) << "no worker was seen";
    // A worker stopped before it has asked to end with its parent would stay stopped for ever.
    for (pid_t worker : workers) {
        for (int waited = 0; waited < 10000 && !WorkerIsSetUp(worker); waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Stopped, a worker would never end on its own: only its parent's end may end it.
    for (pid_t worker : workers) kill(worker, SIGSTOP);
    kill(parent, ending);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending);
    for (pid_t worker : workers) {
        bool gone = false;
        for (int waited = 0; waited < 10000 && !gone; waited += 5) {
            const char state = ProcessState(worker);
            gone = state == 0 || state == 'Z' || state == 'X';
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(gone) << "worker " << worker << " runs on without its parent";
        if (!gone) kill(worker, SIGKILL);
    }
    EXPECT_EQ(FileIsThere(dir + "/big.vrk.munk-new"), ending == SIGKILL);
    const VorkRun next = RunVork({"import", "-o", "big.vrk", "small.png"}, "", dir);
    EXPECT_EQ(next.ExitCode, 0) << next.Error;
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"big.png", "big.vrk", "small.png"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, ImportWorkers, testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
