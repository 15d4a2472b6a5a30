// The password dialogue with standard input from a file: what it prints, what it keeps, and
// the end of input at the prompt, which ends the process as a break does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/conversion_state.h"
#include "encoding/protection.h"
#include "tests/support/run_munk.h"

namespace {

const std::string Prompt = "Password: ";
const std::string TooShort = "The Password must have at least 2 Chars!\n";

// Standard input from a file holding input, standard output into a file, for one call.
struct RedirectedConsole {
    std::string Dir = TempDir();
    int SavedInput = dup(0);
    int SavedOutput = dup(1);

    explicit RedirectedConsole(const std::string& input) {
        WriteFileBytes(Dir + "/in", Bytes(input.begin(), input.end()));
        int in = open((Dir + "/in").c_str(), O_RDONLY);
        int out = open((Dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::fflush(stdout);
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
    }

    std::string Output() {
        FlushConsole();
        Bytes bytes = ReadFileBytes(Dir + "/out");
        return std::string(bytes.begin(), bytes.end());
    }

    ~RedirectedConsole() {
        dup2(SavedInput, 0);
        dup2(SavedOutput, 1);
        close(SavedInput);
        close(SavedOutput);
        unlink((Dir + "/in").c_str());
        unlink((Dir + "/out").c_str());
        rmdir(Dir.c_str());
    }
};

// A regular expression matching exactly text.
std::string Exactly(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

std::string Typed() {
    const uint8_t* bytes = State.Password.Bytes + 1;
    return std::string(bytes, bytes + State.Password.Length);
}

struct DialogueCase {
    const char* Name;
    std::string Input;
    std::string Output;
    std::string Password;
};

std::string Letters(size_t count) {
    std::string letters;
    for (size_t i = 0; i < count; ++i) letters.push_back(char('A' + i % 26));
    return letters;
}

const DialogueCase DialogueCases[] = {
    {"TwoCharacters", "ab\n", Prompt + "\n", "ab"},
    {"EmptyAndOneCharRepeat", "\nx\n  \n",
     Prompt + "\n" + TooShort + Prompt + "\n" + TooShort + Prompt + "\n", "  "},
    {"BackspaceAndDelete",
     "abc\x7f\b"
     "d\n",
     Prompt + "\n", "ad"},
    {"BackspaceOnEmptyLine", "\b\x7fxy\n", Prompt + "\n", "xy"},
    {"BackspaceToTooShort", "ab\b\nok\n", Prompt + "\n" + TooShort + Prompt + "\n", "ok"},
    {"ControlBytesIgnored", "\x01x\x1b\ty\x1a\n", Prompt + "\n", "xy"},
    {"HighBytesKept", "\x80\xe9 \xff\n", Prompt + "\n", "\x80\xe9 \xff"},
    {"At126Stops", Letters(130) + "\n", Prompt + "\n", Letters(126)},
    {"BackspaceAfterLimit", Letters(130) + "\b!\n", Prompt + "\n", Letters(125) + "!"},
};

class Dialogue : public testing::TestWithParam<DialogueCase> {};

// Nothing typed is shown: the output is the prompts, the messages and the line ends.
TEST_P(Dialogue, KeepsLineAndPrintsOnlyPrompts) {
    const DialogueCase& example = GetParam();
    State = ConversionState{};
    std::string output;
    {
        RedirectedConsole console(example.Input);
        ReadPassword();
        output = console.Output();
    }
    EXPECT_EQ(output, example.Output);
    EXPECT_EQ(Typed(), example.Password);
    // The keys are those of the line kept: "ab" gives 175 and 184.
    if (example.Password == "ab") {
        EXPECT_EQ(State.RunKey, 175);
        EXPECT_EQ(State.PaletteKey, 184);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, Dialogue, testing::ValuesIn(DialogueCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct EndCase {
    const char* Name;
    std::string Input;
    std::string Output;
};

const EndCase EndCases[] = {
    {"NoInput", "", Prompt + "^C\n"},
    {"LineWithoutEnter", "secret", Prompt + "^C\n"},
    {"AfterTooShortLine", "a\n", Prompt + "\n" + TooShort + Prompt + "^C\n"},
};

class EndOfInput : public testing::TestWithParam<EndCase> {};

// Runs in a child process; the console goes to standard error for the match.
TEST_P(EndOfInput, EndsLikeBreakWithExit255) {
    const EndCase& example = GetParam();
    std::string dir = TempDir();
    WriteFileBytes(dir + "/in", Bytes(example.Input.begin(), example.Input.end()));
    EXPECT_EXIT(
        {
            int in = open((dir + "/in").c_str(), O_RDONLY);
            dup2(in, 0);
            dup2(2, 1);
            ReadPassword();
        },
        testing::ExitedWithCode(255), Exactly(example.Output));
    unlink((dir + "/in").c_str());
    rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Inputs, EndOfInput, testing::ValuesIn(EndCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
