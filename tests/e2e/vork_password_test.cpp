// The password of a protected file: a wrong one is refused and the right one after it reads
// the file; it comes as one line of standard input, taken by the same rules as munk's, or
// from the terminal without echo, and never reaches standard output.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/display_session.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"

namespace {

constexpr const char* Password = "Tr0ub4dor & 3";
constexpr const char* WrongPasswordLine = "vork: pic.vrk: wrong password or damaged file\n";

class VorkPassword : public testing::Test {
   protected:
    void SetUp() override {
        Dir = TempDir();
        Bytes pixels(64 * 40);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 7 % 5 + 1);
        Bytes palette(768);
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 37);
        WriteFileBytes(Dir + "/pic.pcx", MakePicturePcx(pixels, 64, 40, palette));
    }

    void Convert(const std::string& passwordInput) {
        ASSERT_EQ(RunMunkProgram({"p", "pic.pcx", "pic.vrk"}, passwordInput, Dir).ExitCode, 0);
    }

    std::string Dir;
};

TEST_F(VorkPassword, WrongOneRefusedThenRightOneReads) {
    Convert(std::string(Password) + "\n");
    VorkRun wrong = RunVork({"export", "-p", "pic.vrk", "pic.png"}, "Tr0ub4dor & 4\n", Dir);
    EXPECT_EQ(wrong.ExitCode, 1);
    EXPECT_EQ(wrong.Error, WrongPasswordLine);
    EXPECT_FALSE(FileIsThere(Dir + "/pic.png"));

    VorkRun right =
        RunVork({"export", "-p", "pic.vrk", "pic.png"}, std::string(Password) + "\n", Dir);
    EXPECT_EQ(right.ExitCode, 0) << right.Error;
    EXPECT_EQ(right.Output + right.Error, "");
    EXPECT_TRUE(FileIsThere(Dir + "/pic.png"));

    VorkRun info = RunVork({"info", "-p", "pic.vrk"}, std::string(Password) + "\n", Dir);
    EXPECT_EQ(info.ExitCode, 0);
    EXPECT_EQ(info.Output.rfind("kind: protected, checked with the password\n", 0), 0)
        << info.Output;
    EXPECT_NE(info.Output.find("\nchecks with the password: yes\n"), std::string::npos)
        << info.Output;
}

// Read with -p, a plain file is said to be plain, not a wrong password, and nothing is written.
TEST_F(VorkPassword, PlainFileReadWithPasswordIsSaidToBePlain) {
    ASSERT_EQ(RunMunkProgram({"c", "pic.pcx", "pic.vrk"}, "", Dir).ExitCode, 0);
    const std::string plain =
        "vork: pic.vrk: it is not protected: it reads as a plain file; "
        "leave out -p\n";
    for (const std::vector<std::string>& line : {std::vector<std::string>{"info", "-p", "pic.vrk"},
                                                 {"export", "-p", "pic.vrk", "pic.png"}}) {
        VorkRun run = RunVork(line, std::string(Password) + "\n", Dir);
        EXPECT_EQ(run.ExitCode, 1) << line[0];
        EXPECT_EQ(run.Error, plain);
        EXPECT_EQ(run.Output, "");
    }
    EXPECT_FALSE(FileIsThere(Dir + "/pic.png"));
}

// Read without -p, the file munk protected is taken for what it is, and a refusal says how
// to read it.
TEST_F(VorkPassword, WithoutThePasswordTheFileIsTakenForProtected) {
    Convert(std::string(Password) + "\n");
    VorkRun info = RunVork({"info", "pic.vrk"}, "", Dir);
    EXPECT_EQ(info.ExitCode, 0) << info.Error;
    EXPECT_EQ(info.Output.rfind("kind: protected, not checked (try -p)\n", 0), 0) << info.Output;
    VorkRun export_ = RunVork({"export", "pic.vrk", "pic.png"}, "", Dir);
    EXPECT_EQ(export_.ExitCode, 1);
    EXPECT_EQ(export_.Error,
              "vork: pic.vrk: a palette level is above 63 (is it protected? try -p)\n");
    EXPECT_FALSE(FileIsThere(Dir + "/pic.png"));

    ASSERT_EQ(RunMunkProgram({"c", "pic.pcx", "plain.vrk"}, "", Dir).ExitCode, 0);
    VorkRun plain = RunVork({"info", "plain.vrk"}, "", Dir);
    EXPECT_EQ(plain.Output.rfind("kind: plain\n", 0), 0) << plain.Output;
}

// Standard output carries the picture alone: no prompt, no line end of the dialogue.
TEST_F(VorkPassword, ExportToStandardOutputHoldsOnlyThePicture) {
    Convert(std::string(Password) + "\n");
    VorkRun run = RunVork({"export", "-p", "--format", "png", "pic.vrk", "-"},
                          std::string(Password) + "\n", Dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Error;
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Output.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    RunVork({"export", "-p", "pic.vrk", "file.png"}, std::string(Password) + "\n", Dir);
    Bytes file = ReadFileBytes(Dir + "/file.png");
    EXPECT_EQ(run.Output, std::string(file.begin(), file.end()));
}

// The same bytes on standard input give munk and vork the same password: at most 126 bytes
// are kept, Backspace takes one back, control bytes are dropped, CR or LF ends the line.
struct LineCase {
    const char* Name;
    std::string MunkInput;
    std::string VorkInput;
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << row.Name; }

const LineCase LineCases[] = {
    {"SameLine", "open sesame\n", "open sesame\n"},
    {"LongLineCutAt126", std::string(130, 'x') + "\n", std::string(126, 'x') + "yz\n"},
    {"Backspace", "abc\n", "abd\bc\n"},
    {"Delete", "abc\n",
     "abd\x7F"
     "c\n"},
    {"ControlBytesDropped", "abc\n",
     "a\x01\x1B"
     "bc\n"},
    {"CarriageReturn", "abc\n", "abc\r\n"},
    {"LastLineWithoutEnd", "abc\n", "abc"},
    {"HighBytes", "\xE9t\xE9 \xFF\n", "\xE9t\xE9 \xFF\n"},
};

class VorkPasswordLine : public VorkPassword, public testing::WithParamInterface<LineCase> {};

TEST_P(VorkPasswordLine, ReadsTheFileMunkWrote) {
    Convert(GetParam().MunkInput);
    VorkRun run = RunVork({"info", "-p", "pic.vrk"}, GetParam().VorkInput, Dir);
    EXPECT_EQ(run.ExitCode, 0) << run.Error;
    EXPECT_EQ(run.Error, "");
}

INSTANTIATE_TEST_SUITE_P(Lines, VorkPasswordLine, testing::ValuesIn(LineCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(VorkPassword, TooShortOrMissingOnStandardInput) {
    Convert(std::string(Password) + "\n");
    struct Row {
        const char* Input;
        const char* Error;
    };
    for (Row row : {Row{"", "vork: pic.vrk: no password given\n"},
                    Row{"\n", "vork: pic.vrk: no password given\n"},
                    Row{"a\n", "vork: pic.vrk: the password must have at least 2 characters\n"}}) {
        VorkRun run = RunVork({"export", "-p", "pic.vrk", "pic.png"}, row.Input, Dir);
        EXPECT_EQ(run.ExitCode, 1) << row.Input;
        EXPECT_EQ(run.Error, row.Error);
        EXPECT_EQ(FilesIn(Dir), (std::vector<std::string>{"pic.pcx", "pic.vrk"}));
    }
}

// ---- At the terminal --------------------------------------------------------------------

class VorkPasswordAtTerminal : public VorkPassword {
   protected:
    void SetUp() override {
        std::string missing = ToolMissing({"tmux"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        VorkPassword::SetUp();
        Convert(std::string(Password) + "\n");
    }

    // vork in a pane of its own, once it asks for the password.
    void StartAtPrompt(const std::string& arguments, const std::string& redirection = "") {
        Pane = std::make_unique<TerminalSession>(Dir, "", arguments, redirection, "", VORK_BINARY);
        Pane->Start();
        ASSERT_TRUE(WaitUntil([&] {
            return Pane->Screen().find("Password:") != std::string::npos;
        })) << Pane->Screen();
    }

    // Once vork has ended: the pane's screen, with the exit code and whether the terminal
    // settings are those from before.
    std::string ScreenAtTheEnd() {
        EXPECT_TRUE(WaitUntil([&] { return Pane->Ended(); })) << Pane->Screen();
        return Pane->Screen();
    }

    std::unique_ptr<TerminalSession> Pane;
};

// The prompt and the dialogue go to the terminal, the picture to its file; nothing typed is
// shown, and a line too short is asked for again.
TEST_F(VorkPasswordAtTerminal, AsksWithoutEchoAndAgainWhenTooShort) {
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt("export -p --format ppm pic.vrk -", "> out.ppm"));
    Pane->Keys("x Enter");
    ASSERT_TRUE(WaitUntil([&] {
        return Pane->Screen().find("The password must have at least 2 characters.\nPassword:") !=
               std::string::npos;
    })) << Pane->Screen();
    Pane->Keys(Quote(Password) + " Enter");
    std::string screen = ScreenAtTheEnd();
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TERMINAL-SAME"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Tr0ub"), std::string::npos) << screen;
    Bytes ppm = ReadFileBytes(Dir + "/out.ppm");
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 3), "P6\n");
    EXPECT_EQ(ppm.size(), std::string("P6\n64 40\n255\n").size() + 64 * 40 * 3);
}

TEST_F(VorkPasswordAtTerminal, CtrlCEndsWithTheTerminalAsItWas) {
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt("info -p pic.vrk"));
    Pane->Keys("Tr0 C-c");
    std::string screen = ScreenAtTheEnd();
    EXPECT_NE(screen.find("EXIT=130"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TERMINAL-SAME"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("width:"), std::string::npos) << screen;
}

}  // namespace
