// The password dialogue of mode p as a user meets it: at a terminal (a pseudo-terminal, so
// that echo and the terminal settings are real) and with standard input from a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/independent_reader.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_munk.h"

namespace {

const std::string BannerEnd = "Shows you the picture before converting...";
const std::string Prompt = "Password: ";
const std::string TooShort = "The Password must have at least 2 Chars!";

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What the terminal shows from the first prompt on; the banner must come right before it.
std::string FromFirstPrompt(const std::string& shown, const std::string& lineEnd) {
    size_t prompt = shown.find(BannerEnd + lineEnd + Prompt);
    if (prompt == std::string::npos) return "no banner and prompt in: " + shown;
    return shown.substr(prompt + BannerEnd.size() + lineEnd.size());
}

bool IsRaw(tcflag_t flags) { return (flags & (ICANON | ECHO)) == 0; }
bool IsCooked(tcflag_t flags) { return (flags & (ICANON | ECHO)) == (ICANON | ECHO); }

// Empty and one-character lines bring the message and the prompt again; two spaces are a
// password. Only then is the PCX file looked at. Nothing typed appears on the terminal.
TEST(PasswordAtTerminal, ShortLinesRepeatThenMissingFile) {
    const std::string dir = TempDir();
    PtySession session;
    ASSERT_TRUE(StartPty(session, {"p", "missing.pcx", "out.vrk"}, dir));
    ASSERT_TRUE(ReadUntil(session, Prompt)) << session.Output;
    EXPECT_TRUE(IsRaw(TerminalLocalFlags(session)));

    const std::string again = TooShort + "\r\n" + Prompt;
    SendKeys(session, "\r");
    size_t from = session.Output.size();
    ASSERT_TRUE(ReadUntil(session, again, from)) << session.Output;
    SendKeys(session, "x\r");
    from = session.Output.size();
    ASSERT_TRUE(ReadUntil(session, again, from)) << session.Output;
    SendKeys(session, "  \r");

    EXPECT_EQ(WaitForExit(session), 2);
    EXPECT_EQ(
        FromFirstPrompt(session.Output, "\r\n"),
        Prompt + "\r\n" + again + "\r\n" + again + "\r\n\r\nFile not found: missing.pcx\r\n\r\n");
    EXPECT_FALSE(FileIsThere(dir + "/out.vrk"));
    EXPECT_TRUE(IsCooked(TerminalLocalFlags(session)));
}

// Ctrl-C at the prompt, with some characters typed: "^C", exit 255, no output file, and the
// terminal has its echo and line editing back.
TEST(PasswordAtTerminal, CtrlCEndsWith255AndRestoresTerminal) {
    const std::string dir = TempDir();
    PtySession session;
    ASSERT_TRUE(StartPty(session, {"p", "missing.pcx", "out.vrk"}, dir));
    ASSERT_TRUE(ReadUntil(session, Prompt)) << session.Output;
    ASSERT_TRUE(IsRaw(TerminalLocalFlags(session)));
    SendKeys(session, "abc\x03");
    EXPECT_EQ(WaitForExit(session), 255);
    EXPECT_EQ(FromFirstPrompt(session.Output, "\r\n"), Prompt + "^C\r\n");
    EXPECT_FALSE(FileIsThere(dir + "/out.vrk"));
    EXPECT_TRUE(IsCooked(TerminalLocalFlags(session)));
}

size_t FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? size_t(status.st_size) : 0;
}

Bytes Picture() {
    Bytes pixels(64 * 48);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(1 + i / 7 % 5);
    return pixels;
}

Bytes Levels() {
    Bytes levels(768);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = uint8_t(i * 3);
    return levels;
}

std::string Characters(size_t count) {
    const std::string pool = "Aa z\xE9\xFF~9";
    std::string text;
    for (size_t i = 0; i < count; ++i) text += pool[i % pool.size()];
    return text;
}

struct TypedCase {
    const char* Name;
    std::string Keys;
    std::string Password;  // what the file must open with
    std::string Wrong;     // a password it must not open with
};

const TypedCase TypedCases[] = {
    {"TwoSpaces", "  ", "  ", "   "},
    {"BackspaceAndDelete",
     "pw12\x7f"
     "3\b\b45",
     "pw45", "pw12"},
    {"OnlyFirst126Of130", Characters(130), Characters(126), Characters(130)},
    {"HighBytes", "\x80\xA0\xFE\xFF", "\x80\xA0\xFE\xFF", "\x80\xA0\xFE"},
    // Ctrl-\, Ctrl-S, Ctrl-Z, Ctrl-V and Escape are control bytes like any other: ignored,
    // with no signal, no stopped output and no quoting of the next key.
    {"ControlKeysIgnored",
     "a\x1C"
     "b\x13"
     "c\x1A"
     "d\x16\x7F\x1B"
     "e",
     "abce", "abcde"},
};

class PasswordTyped : public testing::TestWithParam<TypedCase> {};

// A whole protected conversion at the terminal: the file opens with the line as the
// dialogue kept it, and not with what was typed before editing or beyond 126 characters.
TEST_P(PasswordTyped, ProtectsTheFileWithTheKeptLine) {
    const TypedCase& example = GetParam();
    const std::string dir = TempDir();
    Bytes pixels = Picture();
    WriteFileBytes(dir + "/pic.pcx", MakePicturePcx(pixels, 64, 48, Levels()));
    PtySession session;
    ASSERT_TRUE(StartPty(session, {"p", "pic.pcx", "pic.vrk"}, dir));
    ASSERT_TRUE(ReadUntil(session, Prompt)) << session.Output;
    SendKeys(session, example.Keys + "\r");
    size_t prompt = session.Output.find(Prompt);
    ASSERT_TRUE(ReadUntil(session, "\r\n", prompt)) << session.Output;
    EXPECT_EQ(session.Output.substr(prompt, Prompt.size() + 2), Prompt + "\r\n")
        << "typed keys were echoed";
    // The picture is on the screen once the header is written, into the output's pending
    // name until the run completes; Enter ends the wait.
    const std::string pending = PendingPath(dir + "/pic.vrk");
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FileSize(pending) < 10 && std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(FileSize(pending), 10u) << session.Output;
    SendKeys(session, "\r");
    ASSERT_EQ(WaitForExit(session), 0) << session.Output;

    Bytes vork = ReadFileBytes(dir + "/pic.vrk");
    VorkImage image = ReadProtectedVork(vork, AsBytes(example.Password));
    ASSERT_EQ(image.Error, "");
    EXPECT_TRUE(image.Pixels == pixels);
    EXPECT_NE(ReadProtectedVork(vork, AsBytes(example.Wrong)).Error, "");
}

INSTANTIATE_TEST_SUITE_P(Lines, PasswordTyped, testing::ValuesIn(TypedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct RedirectedCase {
    const char* Name;
    std::string Input;
    std::string Shown;  // from the first prompt on
    int ExitCode;
};

const RedirectedCase RedirectedCases[] = {
    {"EmptyInput", "", Prompt + "^C\n", 255},
    {"EndsBeforeEnter", "secret", Prompt + "^C\n", 255},
    {"EndsAfterShortLine", "a\n", Prompt + "\n" + TooShort + "\n" + Prompt + "^C\n", 255},
    {"PasswordThenMissingFile", "ab\n", Prompt + "\n\nFile not found: missing.pcx\n\n", 2},
};

class PasswordRedirected : public testing::TestWithParam<RedirectedCase> {};

// The end of a redirected input at the prompt ends the run as a break does, before the PCX
// file is looked at or any output is created.
TEST_P(PasswordRedirected, EndOfInputIsABreak) {
    const RedirectedCase& example = GetParam();
    const std::string dir = TempDir();
    RunResult run = RunMunkProgram({"p", "missing.pcx", "out.vrk"}, example.Input, dir);
    EXPECT_EQ(run.ExitCode, example.ExitCode);
    EXPECT_EQ(FromFirstPrompt(run.Output, "\n"), example.Shown);
    EXPECT_FALSE(FileIsThere(dir + "/out.vrk"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, PasswordRedirected, testing::ValuesIn(RedirectedCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
