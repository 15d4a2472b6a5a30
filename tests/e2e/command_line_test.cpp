// The command line and the checks before the conversion, run as a user runs munk.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

namespace {

// The first 16 bytes of a PCX header: manufacturer, version, encoding, bits per pixel,
// Xmin, Ymin, Xmax, Ymax, HDpi, VDpi.
Bytes Header(uint8_t manufacturer, uint8_t encoding, uint8_t bits, uint16_t xmin, uint16_t ymin,
             uint16_t xmax, uint16_t ymax, uint16_t hdpi = 0, uint16_t vdpi = 0) {
    Bytes bytes = {manufacturer, 5, encoding, bits};
    for (uint16_t word : {xmin, ymin, xmax, ymax, hdpi, vdpi}) {
        bytes.push_back(uint8_t(word));
        bytes.push_back(uint8_t(word >> 8));
    }
    return bytes;
}

Bytes GoodHeader() { return Header(10, 1, 8, 0, 0, 3, 1); }

struct CommandCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "IN" and "OUT" stand for the two files of the case
    std::optional<Bytes> Input;          // written to IN when there
    bool InputReadOnly;
    std::string Expected;  // after the banner; "IN" and "OUT" are replaced by the names
    int ExitCode;
    bool OutputCreated;
};

std::string WithNames(std::string text, const std::string& in, const std::string& out) {
    for (auto [from, to] : {std::pair{std::string("IN"), in}, std::pair{std::string("OUT"), out}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
            at += to.size();
        }
    }
    return text;
}

Bytes Truncated(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

const CommandCase CommandCases[] = {
    {"NoArguments", {}, std::nullopt, false, Usage, 0, false},
    {"TwoArguments", {"c", "IN"}, GoodHeader(), false, Usage, 0, false},
    {"FourArguments", {"c", "IN", "OUT", "x"}, GoodHeader(), false, Usage, 0, false},
    {"UpperCaseC", {"C", "IN", "OUT"}, GoodHeader(), false, Usage, 0, false},
    {"UpperCaseP", {"P", "IN", "OUT"}, GoodHeader(), false, Usage, 0, false},
    {"MinusC", {"-c", "IN", "OUT"}, GoodHeader(), false, Usage, 0, false},
    {"TwoLetters", {"cc", "IN", "OUT"}, GoodHeader(), false, Usage, 0, false},
    {"EmptyMode", {"", "IN", "OUT"}, GoodHeader(), false, Usage, 0, false},
    {"MissingFile", {"c", "IN", "OUT"}, std::nullopt, false, "\nFile not found: IN\n\n", 0, false},
    {"ReadOnlyFile", {"c", "IN", "OUT"}, GoodHeader(), true, "\nFile not found: IN\n\n", 0, false},
    {"EmptyFile",
     {"c", "IN", "OUT"},
     Bytes{},
     false,
     "Runtime error 100 at 0003:0301.\n",
     100,
     false},
    {"ElevenBytes",
     {"c", "IN", "OUT"},
     Truncated(GoodHeader(), 11),
     false,
     "Runtime error 100 at 0003:0301.\n",
     100,
     false},
    {"TwelveBytes",
     {"c", "IN", "OUT"},
     Truncated(GoodHeader(), 12),
     false,
     "Runtime error 100 at 0003:0301.\n",
     100,
     false},
    {"FifteenBytes",
     {"c", "IN", "OUT"},
     Truncated(GoodHeader(), 15),
     false,
     "Runtime error 100 at 0003:0301.\n",
     100,
     false},
    {"TwelveBytesNotPcx",
     {"c", "IN", "OUT"},
     Truncated(Header(11, 1, 8, 0, 0, 3, 1), 12),
     false,
     "\nNo PCX File!!!\n",
     2,
     false},
    {"NotPcx",
     {"c", "IN", "OUT"},
     Header(0, 1, 8, 0, 0, 3, 1),
     false,
     "\nNo PCX File!!!\n",
     2,
     false},
    {"NotPcxBeforeNotRle",
     {"c", "IN", "OUT"},
     Header(9, 0, 4, 0, 0, 3, 1),
     false,
     "\nNo PCX File!!!\n",
     2,
     false},
    {"NotRle",
     {"c", "IN", "OUT"},
     Header(10, 0, 8, 0, 0, 3, 1),
     false,
     "\nThe file must be RLE compressed!\n",
     0,
     false},
    {"NotRleBefore256Colours",
     {"c", "IN", "OUT"},
     Header(10, 2, 1, 0, 0, 3, 1),
     false,
     "\nThe file must be RLE compressed!\n",
     0,
     false},
    {"Not256Colours",
     {"c", "IN", "OUT"},
     Header(10, 1, 4, 0, 0, 3, 1),
     false,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     false},
    {"NoColumns",
     {"c", "IN", "OUT"},
     Header(10, 1, 8, 1, 0, 0, 1),
     false,
     "\nThe picture has no pixels!\n",
     2,
     false},
    {"OutputInMissingDirectory",
     {"c", "IN", "missing/OUT"},
     GoodHeader(),
     false,
     "missing/OUT is not a valid name!\n",
     4,
     false},
    {"OutputBelowAFile",
     {"c", "IN", "IN/OUT"},
     GoodHeader(),
     false,
     "IN/OUT is not a valid name!\n",
     4,
     false},
    {"HeaderRefusedBeforeOutputName",
     {"c", "IN", "missing/OUT"},
     Header(10, 1, 7, 0, 0, 3, 1),
     false,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     false},
    {"OutputIsADirectory", {"c", "IN", "."}, GoodHeader(), false, "Cannot create .\n", 5, false},
    {"OutputIsTheInput", {"c", "IN", "IN"}, GoodHeader(), false, "Cannot create IN\n", 5, false},
    {"OutputIsTheInputByAnotherPath",
     {"c", "IN", "./IN"},
     GoodHeader(),
     false,
     "Cannot create ./IN\n",
     5,
     false},
    // A canvas of height 0 asks the display for mode 0, which it lacks; the output has been
    // created and holds the magic.
    {"HeightZeroReachesTheDisplay",
     {"c", "IN", "OUT"},
     Header(10, 1, 8, 0, 1, 3, 0),
     false,
     "Vesa mode:0 is not supported by this display\n",
     3,
     true},
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsExactlyAndExits) {
    const CommandCase& test = GetParam();
    std::string dir = TempDir();
    const std::string in = "pic.pcx";
    const std::string out = "out.vrk";
    if (test.Input) {
        WriteFileBytes(dir + "/" + in, *test.Input);
        chmod((dir + "/" + in).c_str(), test.InputReadOnly ? 0444 : 0666);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : test.Arguments) {
        arguments.push_back(WithNames(argument, in, out));
    }
    RunResult result = RunMunkProgram(arguments, "", dir, RunAs::Unprivileged);
    EXPECT_EQ(result.Output, Banner + WithNames(test.Expected, in, out));
    EXPECT_EQ(result.ExitCode, test.ExitCode);
    EXPECT_EQ(FileIsThere(dir + "/" + out), test.OutputCreated);
    if (test.Input) {
        EXPECT_EQ(ReadFileBytes(dir + "/" + in), *test.Input);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An existing output file keeps its contents while the input is refused, and is truncated
// as soon as the checks have passed.
TEST(OutputFile, IsTruncatedOnlyOnceTheChecksHavePassed) {
    std::string dir = TempDir();
    Bytes old(100, 0xAA);
    WriteFileBytes(dir + "/out.vrk", old);

    WriteFileBytes(dir + "/bad.pcx", Header(10, 1, 4, 0, 0, 3, 1));
    RunResult refused = RunMunkProgram({"c", "bad.pcx", "out.vrk"}, "", dir);
    EXPECT_EQ(refused.ExitCode, 3);
    EXPECT_EQ(ReadFileBytes(dir + "/out.vrk"), old);

    WriteFileBytes(dir + "/zero.pcx", Header(10, 1, 8, 0, 1, 3, 0));
    RunResult accepted = RunMunkProgram({"c", "zero.pcx", "out.vrk"}, "", dir);
    EXPECT_EQ(accepted.ExitCode, 3);
    EXPECT_EQ(ReadFileBytes(dir + "/out.vrk"), Bytes({'V', 'O', 'R', 'K', 'V', '3'}));
}

}  // namespace
