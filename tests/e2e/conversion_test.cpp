// Whole conversions, run as a user runs munk: the report, the VORK file it leaves, and the
// ways a conversion can end early.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/independent_reader.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/transcripts.h"

namespace {

// 8-bit levels whose top six bits differ from entry to entry.
Bytes TestPalette() {
    Bytes levels(768);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t((i * 37 + i / 3) & 0xFF);
    return levels;
}

Bytes SixBit(const Bytes& levels) {
    Bytes shifted(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) shifted[i] = uint8_t(levels[i] >> 2);
    return shifted;
}

uint16_t LowestUnused(const Bytes& pixels) {
    bool used[256] = {};
    for (uint8_t pixel : pixels) used[pixel] = true;
    uint16_t colour = 0;
    while (colour < 256 && used[colour]) ++colour;
    return colour;
}

// Bands and blocks in colours 1 to 200, different on every row.
Bytes Pattern(uint16_t width, uint16_t height) {
    Bytes pixels(size_t(width) * height);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            pixels[y * width + x] = uint8_t(1 + (x / 7 + y / 3 + (x * y) / 97) % 200);
        }
    }
    return pixels;
}

struct Conversion {
    std::string Dir;
    RunResult Result;
    Bytes Vork;
    size_t PcxLength = 0;
};

Conversion Convert(const Bytes& pcx, const std::string& mode = "c", const std::string& input = "") {
    Conversion run;
    run.Dir = TempDir();
    WriteFileBytes(run.Dir + "/pic.pcx", pcx);
    run.PcxLength = pcx.size();
    run.Result = RunMunkProgram({mode, "pic.pcx", "pic.vrk"}, input, run.Dir);
    run.Vork = ReadFileBytes(run.Dir + "/pic.vrk");
    return run;
}

// What the canvas holds: the picture at the top left, colour 0 wherever it does not reach.
Bytes OnCanvas(const Bytes& pixels, uint16_t width, uint16_t height, uint16_t canvasWidth,
               uint16_t canvasHeight) {
    Bytes canvas(size_t(canvasWidth) * canvasHeight, 0);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) canvas[y * canvasWidth + x] = pixels[y * width + x];
    }
    return canvas;
}

struct CanvasCase {
    const char* Name;
    uint16_t Width, Height, HDpi, VDpi;
    uint16_t CanvasWidth, CanvasHeight;
    bool Attention;
};

const CanvasCase CanvasCases[] = {
    {"Vga320x200", 320, 200, 0, 0, 320, 200, true},
    {"Vga320x200FieldsAtSize", 320, 200, 320, 200, 320, 200, true},
    {"Vga320x200Vertical300", 320, 200, 0, 300, 320, 300, false},
    {"Small100x100Fields300", 100, 100, 300, 300, 300, 300, false},
    {"Svga640x480", 640, 480, 640, 480, 640, 480, false},
    {"Odd333x217", 333, 217, 0, 0, 333, 217, false},
    {"Single1x1", 1, 1, 0, 0, 1, 1, true},
    // Wider than the 640-byte scan line of its mode: the scan line is widened to hold it.
    {"Wide1024x400", 1024, 400, 0, 0, 1024, 400, false},
    {"Tall1280x1024", 1280, 1024, 0, 0, 1280, 1024, false},
};

class CanvasConversion : public testing::TestWithParam<CanvasCase> {};

TEST_P(CanvasConversion, ReportsAndWritesTheCanvas) {
    const CanvasCase& test = GetParam();
    Bytes pixels = Pattern(test.Width, test.Height);
    Bytes levels = TestPalette();
    Bytes pcx = MakePicturePcx(pixels, test.Width, test.Height, levels);
    SetPcxWord(pcx, 12, test.HDpi);
    SetPcxWord(pcx, 14, test.VDpi);

    Conversion run = Convert(pcx);
    Bytes canvas = OnCanvas(pixels, test.Width, test.Height, test.CanvasWidth, test.CanvasHeight);
    uint16_t escape = LowestUnused(canvas);
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Output, Banner +
                                     ReportText(test.CanvasWidth, test.CanvasHeight, escape,
                                                pcx.size(), run.Vork.size()) +
                                     (test.Attention ? Attention : "") + Closing);

    VorkImage image = ReadVork(run.Vork);
    ASSERT_EQ(image.Error, "");
    EXPECT_EQ(image.Width, test.CanvasWidth);
    EXPECT_EQ(image.Height, test.CanvasHeight);
    EXPECT_EQ(image.Escape, escape);
    EXPECT_EQ(image.Palette, SixBit(levels));
    EXPECT_TRUE(image.Pixels == canvas) << "the canvas does not read back";
    size_t chunked = 780;
    for (uint16_t length : image.ChunkLengths) chunked += 2 + length;
    EXPECT_EQ(run.Vork.size(), chunked);
}

INSTANTIATE_TEST_SUITE_P(Canvases, CanvasConversion, testing::ValuesIn(CanvasCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Conversion, ProtectedAsksForThePasswordFirst) {
    Bytes pixels = Pattern(640, 480);
    Bytes levels = TestPalette();
    Conversion run = Convert(MakePicturePcx(pixels, 640, 480, levels), "p", "x\nsecret word\n\n");
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Output,
              Banner +
                  "Password: \n"
                  "The Password must have at least 2 Chars!\n"
                  "Password: \n" +
                  ReportText(640, 480, LowestUnused(pixels), run.PcxLength, run.Vork.size()) +
                  Closing);
    std::string word = "secret word";
    VorkImage image = ReadProtectedVork(run.Vork, Bytes(word.begin(), word.end()));
    ASSERT_EQ(image.Error, "");
    EXPECT_EQ(image.Palette, SixBit(levels));
    EXPECT_TRUE(image.Pixels == pixels);
}

// ---- Pictures the user may read but not write -------------------------------------------

enum class Protection : uint8_t {
    ModeReadOnly,        // chmod 444, run as user nobody
    OwnedByAnother,      // root's file of mode 644, run as user nobody
    ReadOnlyFileSystem,  // on a file system mounted read-only, run as root
};

struct ReadOnlyCase {
    const char* Name;
    Protection How;
};

const ReadOnlyCase ReadOnlyCases[] = {
    {"ModeReadOnly", Protection::ModeReadOnly},
    {"OwnedByAnother", Protection::OwnedByAnother},
    {"ReadOnlyFileSystem", Protection::ReadOnlyFileSystem},
};

class ReadOnlyPicture : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyPicture, Converts) {
    const ReadOnlyCase& test = GetParam();
    if (test.How != Protection::ModeReadOnly && geteuid() != 0) {
        GTEST_SKIP() << "only root can give the picture to another user or mount a file system";
    }
    Bytes pixels = Pattern(320, 240);
    Bytes levels = TestPalette();
    Bytes pcx = MakePicturePcx(pixels, 320, 240, levels);
    std::string dir = TempDir();
    std::string picture = dir + "/pic.pcx";
    RunAs user = RunAs::Unprivileged;
    TmpfsMount mounted(1 << 20);
    if (test.How == Protection::ReadOnlyFileSystem) {
        if (mounted.Path.empty()) GTEST_SKIP() << mounted.Failure;
        picture = mounted.Path + "/pic.pcx";
        user = RunAs::Caller;
    }
    WriteFileBytes(picture, pcx);
    chmod(picture.c_str(), test.How == Protection::ModeReadOnly ? 0444 : 0644);
    if (test.How == Protection::ReadOnlyFileSystem) {
        ASSERT_TRUE(mounted.MakeReadOnly()) << mounted.Failure;
    }

    RunResult result = RunMunkProgram({"c", picture, "pic.vrk"}, "", dir, user);
    Bytes vork = ReadFileBytes(dir + "/pic.vrk");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(
        result.Output,
        Banner + ReportText(320, 240, LowestUnused(pixels), pcx.size(), vork.size()) + Closing);
    VorkImage image = ReadVork(vork);
    ASSERT_EQ(image.Error, "");
    EXPECT_EQ(image.Palette, SixBit(levels));
    EXPECT_TRUE(image.Pixels == pixels) << "the picture does not read back";
    EXPECT_EQ(ReadFileBytes(picture), pcx);
}

INSTANTIATE_TEST_SUITE_P(Protections, ReadOnlyPicture, testing::ValuesIn(ReadOnlyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The transcript's writes --------------------------------------------------------------

// Console text is collected, so that runs sharing one output (a batch with xargs -P) do not
// interleave their reports: a conversion without a password writes its whole transcript to
// standard output in at most three writes, as strace sees them.
TEST(Transcript, GoesOutInAtMostThreeWrites) {
    constexpr const char* Strace = "/usr/bin/strace";
    if (access(Strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    std::string dir = TempDir();
    Bytes pixels = Pattern(320, 200);
    Bytes pcx = MakePicturePcx(pixels, 320, 200, TestPalette());
    WriteFileBytes(dir + "/pic.pcx", pcx);
    std::string command = "cd '" + dir + "' && " + Strace + " -f -e trace=write -o trace.txt '" +
                          MUNK_BINARY + "' c pic.pcx pic.vrk </dev/null >out.txt 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    Bytes trace = ReadFileBytes(dir + "/trace.txt");
    std::string text(trace.begin(), trace.end());
    size_t writes = 0;
    for (size_t at = text.find("write(1,"); at != std::string::npos;
         at = text.find("write(1,", at + 1)) {
        ++writes;
    }
    EXPECT_GE(writes, 1u) << text;
    EXPECT_LE(writes, 3u) << text;
    Bytes out = ReadFileBytes(dir + "/out.txt");
    size_t vork = ReadFileBytes(dir + "/pic.vrk").size();
    EXPECT_EQ(std::string(out.begin(), out.end()),
              Banner + ReportText(320, 200, LowestUnused(pixels), pcx.size(), vork) + Attention +
                  Closing);
}

// ---- Replacing an output ------------------------------------------------------------------

// What is there before a conversion onto out.vrk, and what must be there after it. The
// converted file is checked wherever the output's name leads; Check looks at the rest.
struct ReplaceCase {
    const char* Name;
    const char* Output;  // on the command line, in the run's folder
    void (*Arrange)(const std::string& dir);
    void (*Check)(const std::string& dir);
    RunAs User = RunAs::Caller;
};

const Bytes OldVork = {'V', 'O', 'R', 'K', 'V', '3', 'o', 'l', 'd'};

mode_t ModeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

ino_t InodeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

ino_t ArrangedInode = 0;

const ReplaceCase ReplaceCases[] = {
    {"NewFileGetsTheUsualMode", "out.vrk", [](const std::string&) {},
     [](const std::string& dir) {
         mode_t mask = umask(0);
         umask(mask);
         EXPECT_EQ(ModeOf(dir + "/out.vrk") & 07777, 0666 & ~mask);
     }},
    {"KeepsThePermissionBits", "out.vrk",
     [](const std::string& dir) {
         WriteFileBytes(dir + "/out.vrk", OldVork);
         chmod((dir + "/out.vrk").c_str(), 0604);
     },
     [](const std::string& dir) { EXPECT_EQ(ModeOf(dir + "/out.vrk") & 07777, 0604u); }},
    {"SymbolicLinkIsWrittenThrough", "out.vrk",
     [](const std::string& dir) {
         mkdir((dir + "/sub").c_str(), 0777);
         WriteFileBytes(dir + "/sub/target.vrk", OldVork);
         ASSERT_EQ(symlink("sub/target.vrk", (dir + "/out.vrk").c_str()), 0);
     },
     [](const std::string& dir) {
         EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/out.vrk")));
         EXPECT_EQ(FilesIn(dir + "/sub"), std::vector<std::string>{"target.vrk"});
     }},
    {"DanglingLinkCreatesItsTarget", "out.vrk",
     [](const std::string& dir) {
         ASSERT_EQ(symlink("target.vrk", (dir + "/out.vrk").c_str()), 0);
     },
     [](const std::string& dir) {
         EXPECT_TRUE(S_ISLNK(ModeOf(dir + "/out.vrk")));
         EXPECT_TRUE(S_ISREG(ModeOf(dir + "/target.vrk")));
     }},
    {"OtherHardLinksKeepTheOldContent", "out.vrk",
     [](const std::string& dir) {
         WriteFileBytes(dir + "/out.vrk", OldVork);
         ASSERT_EQ(link((dir + "/out.vrk").c_str(), (dir + "/other.vrk").c_str()), 0);
     },
     [](const std::string& dir) { EXPECT_EQ(ReadFileBytes(dir + "/other.vrk"), OldVork); }},
    // A folder that takes no new file: the writable file in it is written where it is.
    {"ReadOnlyFolderIsWrittenDirectly", "ro/out.vrk",
     [](const std::string& dir) {
         mkdir((dir + "/ro").c_str(), 0777);
         WriteFileBytes(dir + "/ro/out.vrk", OldVork);
         chmod((dir + "/ro/out.vrk").c_str(), 0666);
         chmod((dir + "/ro").c_str(), 0555);
         ArrangedInode = InodeOf(dir + "/ro/out.vrk");
     },
     [](const std::string& dir) {
         EXPECT_EQ(InodeOf(dir + "/ro/out.vrk"), ArrangedInode);
         EXPECT_EQ(FilesIn(dir + "/ro"), std::vector<std::string>{"out.vrk"});
         chmod((dir + "/ro").c_str(), 0777);
     },
     RunAs::Unprivileged},
};

class Replacing : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Replacing, PutsTheConvertedFileInPlace) {
    const ReplaceCase& test = GetParam();
    std::string dir = TempDir();
    chmod(dir.c_str(), 0777);
    Bytes pixels = Pattern(64, 48);
    WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(pixels, 64, 48, TestPalette()));
    test.Arrange(dir);
    if (HasFatalFailure()) return;

    RunResult result = RunMunkProgram({"c", "pic.pcx", test.Output}, "", dir, test.User);
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    VorkImage image = ReadVork(ReadFileBytes(dir + "/" + test.Output));
    EXPECT_EQ(image.Error, "");
    EXPECT_TRUE(image.Pixels == pixels) << "the picture does not read back";
    test.Check(dir);
    for (const std::string& name : FilesIn(dir)) {
        EXPECT_EQ(name.find(".munk-new"), std::string::npos) << name << " is left in the folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Replacing, testing::ValuesIn(ReplaceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// As root, a device as the output is written where it is, and the all-colours end deletes
// nothing: /dev/null stays the device it is.
TEST(DeviceOutput, IsNeverDeleted) {
    std::string dir = TempDir();
    Bytes pixels(256);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    WriteFileBytes(dir + "/all.pcx", MakePicturePcx(pixels, 16, 16, TestPalette()));
    WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(Pattern(64, 48), 64, 48, TestPalette()));
    EXPECT_EQ(RunMunkProgram({"c", "all.pcx", "/dev/null"}, "", dir).ExitCode, 6);
    EXPECT_EQ(RunMunkProgram({"c", "pic.pcx", "/dev/null"}, "", dir).ExitCode, 0);
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"all.pcx", "pic.pcx"}));
}

// ---- Ctrl-C at a terminal ----------------------------------------------------------------

size_t FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? size_t(status.st_size) : 0;
}

// Waits up to about limit milliseconds for the file to pass size bytes, reading what the
// terminal shows meanwhile: a picture drawn on the terminal is more than a terminal buffers,
// and munk must not be held up writing it.
bool WaitForFileSize(PtySession& session, const std::string& path, size_t size, int limit) {
    constexpr int Step = 2;
    for (int waited = 0; waited < limit && FileSize(path) <= size; waited += Step) {
        ReadUntil(session, "\x01 never shown", session.Output.size(), Step);
    }
    return FileSize(path) > size;
}

std::string WithoutCarriageReturns(std::string text) {
    std::string plain;
    for (char c : text) {
        if (c != '\r') plain += c;
    }
    return plain;
}

// The picture is shown until Enter; a break there ends the run in graphics mode, and the
// output is as it was before the run: none, or the older file byte for byte, with no pending
// file left beside it.
TEST(CtrlC, AtTheWaitLeavesTheOutputAsItWas) {
    const Bytes old = {'V', 'O', 'R', 'K', 'V', '3', 'o', 'l', 'd'};
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "onto an existing output" : "without an output");
        std::string dir = TempDir();
        WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(Pattern(64, 48), 64, 48, TestPalette()));
        if (existing) WriteFileBytes(dir + "/pic.vrk", old);
        PtySession session;
        ASSERT_TRUE(StartPty(session, {"c", "pic.pcx", "pic.vrk"}, dir));
        ASSERT_TRUE(ReadUntil(session, "converting..."));
        // The output is created and its header written before the wait begins.
        ASSERT_TRUE(WaitForFileSize(session, PendingPath(dir + "/pic.vrk"), 9, 5000));
        SendKeys(session, "\x03");
        EXPECT_EQ(WaitForExit(session), 255);
        EXPECT_NE(WithoutCarriageReturns(session.Output).find("^C\n"), std::string::npos);
        EXPECT_EQ(FileIsThere(dir + "/pic.vrk"), existing);
        if (existing) {
            EXPECT_EQ(ReadFileBytes(dir + "/pic.vrk"), old);
        }
        EXPECT_FALSE(FileIsThere(PendingPath(dir + "/pic.vrk")));
    }
}

// A break during the encoding is taken at the next console access, the report's first line:
// the file is complete and in place by then and the screen back in text mode.
TEST(CtrlC, DuringTheEncodingStopsTheReport) {
    // Noise fills a chunk every 32 thousand pixels or so; 8 million pixels keep the encoder
    // busy long after the first chunk is on disk.
    constexpr uint16_t Width = 8000;
    constexpr uint16_t Height = 1000;
    std::mt19937 random(7);
    Bytes pixels(size_t(Width) * Height);
    for (uint8_t& pixel : pixels) pixel = uint8_t(1 + random() % 250);
    std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(pixels, Width, Height, TestPalette()));

    PtySession session;
    ASSERT_TRUE(StartPty(session, {"c", "pic.pcx", "pic.vrk"}, dir));
    ASSERT_TRUE(ReadUntil(session, "converting..."));
    std::string pending = PendingPath(dir + "/pic.vrk");
    ASSERT_TRUE(WaitForFileSize(session, pending, 9, 30000));
    SendKeys(session, "\r");
    ASSERT_TRUE(WaitForFileSize(session, pending, 780 + 32000, 30000));
    SendKeys(session, "\x03");
    EXPECT_EQ(WaitForExit(session, 60000), 255);
    std::string shown = WithoutCarriageReturns(session.Output);
    size_t report = shown.rfind("\n^C\n");
    ASSERT_NE(report, std::string::npos) << shown;
    EXPECT_EQ(shown.find("Picture width"), std::string::npos);

    VorkImage image = ReadVork(ReadFileBytes(dir + "/pic.vrk"));
    ASSERT_EQ(image.Error, "");
    EXPECT_TRUE(image.Pixels == pixels);
    EXPECT_FALSE(FileIsThere(pending));
}

}  // namespace
