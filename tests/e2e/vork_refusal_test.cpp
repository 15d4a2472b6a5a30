// Malformed VORK files, each refused by every command with its own message naming the file
// and exit code 1; export leaves nothing under OUT (an OUT that was there stays as it was)
// and no temporary file. Without a password, info reports a fault of what a password would
// decide as "checks as plain: no" rather than refusing; with one it is a wrong password. And
// the refusals that are not the file's: missing files, outputs that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/encode_canvas.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/vork_files.h"

namespace {

// With a password given, every fault outside the layout ends in this one message, because a wrong
// password and damage cannot be told apart there.
constexpr const char* WrongPassword = "wrong password or damaged file";

// The index counts bytes, not colours: three levels make a colour, so index 5 is the third level
// of colour 1 (1 * 3 + 2). All other levels stay 0, which keeps the given level the palette's only
// possible fault.
Bytes WithPaletteByte(size_t index, uint8_t level) {
    Bytes palette(768, 0);
    palette[index] = level;
    return palette;
}

// The smallest well-formed file the rows are cut from: escape colour 0, pixels 1 and 2, then the
// end marker 0, 1. It must stay above MalformedFiles, whose rows read it while they are built;
// objects in one source file are initialized in the order they are written.
const Bytes TwoPixels = MakeVork(2, 1, 0, {{1, 2, 0, 1}});

// One bad file and what vork says of it. Layout decides between two outcomes in the info and
// password tests, so a row with the wrong value fails there even when its message is right.
struct Malformed {
    const char* Name;
    Bytes File;
    const char* Message;
    bool Layout;                  // a fault of the layout, which no password changes
    // Matters only where Layout is false: it adds the hint to what export and show say, and
    // changes the first line of info.
    bool LooksProtected = false;  // what a protected file read without its password shows
};

// Kept apart from the messages because info gives the bare message in its last line, while export
// and show add this to it.
constexpr const char* ProtectedHint = " (is it protected? try -p)";

void PrintTo(const Malformed& row, std::ostream* out) { *out << row.Name; }

const Malformed MalformedFiles[] = {
    {"WrongMagic",
     Concat({Bytes{'V', 'O', 'R', 'K', 'V', '2'}, Bytes(TwoPixels.begin() + 6, TwoPixels.end())}),
     "not a VORK file (it does not begin with VORKV3)", true},
    {"NotAPicture",
     {'h', 'e', 'l', 'l', 'o', '\n'},
     "not a VORK file (it does not begin with VORKV3)",
     true},
    {"Empty", {}, "the file is shorter than the fixed part of a VORK file (780 bytes)", true},
    {"ShortFixedPart", Truncated(TwoPixels, 700),
     "the file is shorter than the fixed part of a VORK file (780 bytes)", true},
    {"WidthZero", MakeVork(0, 2, 0, {{1, 2, 0, 1}}),
     "the picture has no pixels (its width or height is 0)", true},
    {"HeightZero", MakeVork(2, 0, 0, {{1, 2, 0, 1}}),
     "the picture has no pixels (its width or height is 0)", true},
    {"EscapeWord300", MakeVork(2, 1, 300, {{1, 2, 0, 1}}), "the escape colour is above 255", true},
    {"NoStream", Truncated(TwoPixels, 780), "the file ends after its fixed part, without a stream",
     true},
    {"ChunkLengthZero", MakeVork(2, 1, 0, {{}, {1, 2, 0, 1}}),
     "a chunk length is outside 3 to 31998 bytes", true},
    {"ChunkLength31999", MakeVork(31998, 1, 0, {Concat({Alternating(31997), {0, 1}})}),
     "a chunk length is outside 3 to 31998 bytes", true},
    {"ChunkPastTheEnd", Truncated(TwoPixels, TwoPixels.size() - 1),
     "a chunk runs past the end of the file", true},
    {"BytesAfterTheLastChunk", Concat({TwoPixels, {7}}),
     "bytes follow the last chunk (the first one shorter than 31996)", true},
    {"CodeSplitAcrossChunks",
     MakeVork(40000, 1, 0,
              {Concat({Alternating(31994), {0, 5}}), Concat({{7}, Alternating(8000), {0, 1}})}),
     "a code is split at the end of a chunk", true},
    {"RunOfTheEscapeColour", MakeVork(4, 1, 0, {{0, 3, 0, 1, 0, 1}}), "a run has the escape colour",
     true},
    {"NoEndMarker", MakeVork(3, 1, 0, {{1, 2, 1}}),
     "the last chunk does not end with the end marker", true},
    {"LastPixelInRun", MakeVork(3, 1, 0, {{0, 3, 5, 0, 1}}),
     "the last pixel is not a literal before the end marker", true},
    {"PaletteLevel64", MakeVork(2, 1, 0, {{1, 2, 0, 1}}, WithPaletteByte(5, 64)),
     "a palette level is above 63", false, true},
    {"RunCountTwo", MakeVork(3, 1, 0, {{0, 2, 5, 5, 0, 1}}), "a run count is below 3", false},
    {"RunPastTheCanvas", MakeVork(4, 1, 0, {{0, 5, 7, 7, 0, 1}}),
     "a run crosses the end of the canvas", false},
    {"TooManyPixels", MakeVork(2, 1, 0, {{1, 2, 3, 0, 1}}),
     "more pixels than the canvas holds come before the end marker", false},
    {"TooFewPixels", MakeVork(3, 1, 0, {{1, 2, 0, 1}}),
     "fewer pixels than the canvas holds come before the end marker", false},
    {"EndMarkerDoesNotCheck", MakeVork(2, 1, 0, {{1, 2, 0, 3}}), "the end marker does not check",
     false},
};

// Every test below runs once for each row, with the row's file as bad.vrk in the folder vork is
// run in. The tests compare whole folder listings, so the fixture must put nothing else there.
class VorkMalformed : public testing::TestWithParam<Malformed> {
   protected:
    void SetUp() override {
        Dir = TempDir();
        WriteFileBytes(Dir + "/bad.vrk", GetParam().File);
    }

    // Without a password, a fault that a protected file shows asks about the password.
    std::string Refusal() const {
        return std::string(GetParam().Message) + (GetParam().LooksProtected ? ProtectedHint : "");
    }

    // The run's whole standard error is the one line; nothing else, a sanitizer's report
    // included, may come with it.
    void ExpectRefused(const VorkRun& run, const std::string& message) {
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Error, "vork: bad.vrk: " + message + "\n");
        // This holds for an export to "-" as well: no part of the picture may go out before the
        // fault is found.
        EXPECT_EQ(run.Output, "");
    }

    std::string Dir;
};

TEST_P(VorkMalformed, ExportWritesNothing) {
    // The format comes from the name here, so each writer is tried. The listing is compared after
    // each run, which ties a leftover file to the output that caused it.
    for (const char* out : {"out.png", "out.ppm", "out.pcx"}) {
        ExpectRefused(RunVork({"export", "bad.vrk", out}, "", Dir), Refusal());
        EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"bad.vrk"}) << out;
    }
    ExpectRefused(RunVork({"export", "--format", "png", "bad.vrk", "-"}, "", Dir), Refusal());
}

TEST_P(VorkMalformed, ExportLeavesAnOutputThatWasThere) {
    WriteFileBytes(Dir + "/out.png", {'o', 'l', 'd'});
    ExpectRefused(RunVork({"export", "bad.vrk", "out.png"}, "", Dir), Refusal());
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"bad.vrk", "out.png"}));
    EXPECT_EQ(ReadFileBytes(Dir + "/out.png"), (Bytes{'o', 'l', 'd'}));
}

TEST_P(VorkMalformed, ShowRefusesBeforeShowing) {
    ExpectRefused(RunVork({"show", "bad.vrk"}, "", Dir), Refusal());
}

TEST_P(VorkMalformed, InfoRefusesTheLayoutAndReportsTheRest) {
    VorkRun run = RunVork({"info", "bad.vrk"}, "", Dir);
    // A layout fault stops info altogether; any other fault is part of its report, and the run
    // counts as a success.
    if (GetParam().Layout) {
        ExpectRefused(run, GetParam().Message);
        return;
    }
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Error, "");
    // The first line names the kind: what a protected file shows, or damage.
    std::string kind = GetParam().LooksProtected
                           ? std::string("kind: protected, not checked (try -p)\n")
                           : std::string("kind: damaged (") + GetParam().Message + ")\n";
    // Takes the first line with its line end. If there were none, npos + 1 wraps to 0 and the
    // empty text fails the comparison.
    EXPECT_EQ(run.Output.substr(0, run.Output.find('\n') + 1), kind);
    std::string last = std::string("checks as plain: no (") + GetParam().Message + ")\n";
    // Must stop the test here: with a shorter output the subtraction below would wrap, and substr
    // would throw.
    ASSERT_GE(run.Output.size(), last.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - last.size()), last) << run.Output;
}

TEST_P(VorkMalformed, WithAPasswordTheRestIsAWrongPassword) {
    // The password "ab" has the least length vork accepts, so the refusal comes from the file and
    // not from the password.
    const std::string message = GetParam().Layout ? GetParam().Message : WrongPassword;
    ExpectRefused(RunVork({"info", "-p", "bad.vrk"}, "ab\n", Dir), message);
    ExpectRefused(RunVork({"export", "-p", "bad.vrk", "out.png"}, "ab\n", Dir), message);
    EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"bad.vrk"});
}

INSTANTIATE_TEST_SUITE_P(Files, VorkMalformed, testing::ValuesIn(MalformedFiles),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Refusals that are not the file's ---------------------------------------------------

class VorkOutput : public testing::Test {
   protected:
    void SetUp() override {
        Dir = TempDir();
        WriteFileBytes(Dir + "/pic.vrk", TwoPixels);
    }
    std::string Dir;
};

TEST_F(VorkOutput, MissingOrUnreadableInputIsNamed) {
    mkdir((Dir + "/folder.vrk").c_str(), 0755);
    struct Row {
        const char* File;
        const char* Error;
    };
    // The folder is there but is no regular file, so it needs a message of its own rather than a
    // system error.
    for (Row row : {Row{"missing.vrk", "vork: missing.vrk: No such file or directory\n"},
                    Row{"folder.vrk", "vork: folder.vrk: not a regular file\n"}}) {
        for (const char* command : {"info", "show"}) {
            VorkRun run = RunVork({command, row.File}, "", Dir);
            EXPECT_EQ(run.ExitCode, 1) << command;
            EXPECT_EQ(run.Error, row.Error) << command;
        }
        VorkRun run = RunVork({"export", row.File, "out.png"}, "", Dir);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Error, row.Error);
    }
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"folder.vrk", "pic.vrk"}));
}

TEST_F(VorkOutput, OutputThatCannotBeWrittenLeavesNothing) {
    mkdir((Dir + "/taken.png").c_str(), 0755);
    VorkRun run = RunVork({"export", "pic.vrk", "no/such/dir/out.png"}, "", Dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error,
              "vork: no/such/dir/out.png: cannot be created: No such file or directory\n");
    run = RunVork({"export", "pic.vrk", "taken.png"}, "", Dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: taken.png: cannot be created: it is a directory\n");
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"pic.vrk", "taken.png"}));
    EXPECT_TRUE(FilesIn(Dir + "/taken.png").empty());

    run = RunVork({"export", "--format", "ppm", "pic.vrk", "-"}, "", Dir, "/dev/full");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: standard output: cannot be written: No space left on device\n");
}

TEST_F(VorkOutput, InputIsNeverItsOwnOutput) {
    // The output is spelled differently from the input, so comparing the two names would not find
    // that they are one file. Giving the format keeps the .vrk ending from being what is refused.
    VorkRun run = RunVork({"export", "--format", "png", "pic.vrk", "./pic.vrk"}, "", Dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: ./pic.vrk: is the file being read; the export would replace it\n");
    EXPECT_EQ(ReadFileBytes(Dir + "/pic.vrk"), TwoPixels);
    EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"pic.vrk"});
}

// An OUT that is there is replaced, by a file with the old one's permission bits.
TEST_F(VorkOutput, ExportReplacesAnOutputThatWasThere) {
    WriteFileBytes(Dir + "/out.ppm", {'o', 'l', 'd'});
    chmod((Dir + "/out.ppm").c_str(), 0600);
    VorkRun run = RunVork({"export", "pic.vrk", "out.ppm"}, "", Dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Error;
    EXPECT_EQ(run.Output + run.Error, "");
    // Colour 0 of an all-zero palette is black.
    std::string expected = "P6\n2 1\n255\n";
    expected += std::string(6, '\0');
    Bytes written = ReadFileBytes(Dir + "/out.ppm");
    EXPECT_EQ(std::string(written.begin(), written.end()), expected);
    EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"out.ppm", "pic.vrk"}));
    struct stat status;
    ASSERT_EQ(stat((Dir + "/out.ppm").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A hostile file of 1.5 MB that claims 65535 x 2000 pixels, runs of 255 up to its last pixel,
// and a wrong end byte: the export checks the whole file before it writes, so that even under
// a file size limit far below its 393 MB of PPM it refuses for what is wrong and leaves
// nothing.
TEST(VorkHostileFile, ExportChecksBeforeItWrites) {
    constexpr uint32_t Pixels = 65535u * 2000u;
    constexpr uint32_t FullChunkTriples = 10666;  // 31998 bytes
    Bytes triples;
    for (uint32_t painted = 0; painted < Pixels - 1;) {
        uint8_t count = uint8_t(Pixels - 1 - painted < 255 ? Pixels - 1 - painted : 255);
        for (uint8_t byte : {uint8_t(0), count, uint8_t(1)}) triples.push_back(byte);
        painted += count;
    }
    std::vector<Bytes> chunks;
    for (size_t at = 0; at < triples.size(); at += FullChunkTriples * 3) {
        size_t end = std::min(triples.size(), at + FullChunkTriples * 3);
        chunks.emplace_back(triples.begin() + long(at), triples.begin() + long(end));
    }
    if (chunks.back().size() >= 31996) chunks.emplace_back();
    for (uint8_t byte : {1, 0, 2}) chunks.back().push_back(byte);  // the last pixel, a wrong end
    std::string dir = TempDir();
    std::string errors = TempDir();
    WriteFileBytes(dir + "/bad.vrk", MakeVork(65535, 2000, 0, chunks));
    ASSERT_GT(ReadFileBytes(dir + "/bad.vrk").size(), 1500000u);

    std::string command = "cd '" + dir + "' && sh -c 'ulimit -f 20000; exec \"$0\" export " +
                          "bad.vrk out.ppm' '" + VORK_BINARY + "' 2>'" + errors + "/err'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "vork ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    Bytes error = ReadFileBytes(errors + "/err");
    EXPECT_EQ(std::string(error.begin(), error.end()),
              "vork: bad.vrk: the end marker does not check\n");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"bad.vrk"});
}

}  // namespace
