// The command line and the checks before the conversion, run as a user runs munk.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "tests/support/pcx_builder.h"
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

// The whole 128-byte header, with the plane count.
Bytes WithPlanes(Bytes header, uint8_t planes) {
    header.resize(PcxHeaderBytes, 0);
    header[PcxFieldNPlanes] = planes;
    return header;
}

Bytes Truncated(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// A 16x16 picture with every colour once.
Bytes AllColoursPcx() {
    Bytes pixels(256);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    return MakePicturePcx(pixels, 16, 16, Bytes(768, 0x40));
}

// An 8x8 picture whose resolution fields ask for a canvas of 65535 x 1024.
Bytes TooWidePcx() {
    Bytes pcx = MakePicturePcx(Bytes(64, 1), 8, 8, Bytes(768, 0x40));
    SetPcxWord(pcx, PcxFieldHDpi, 65535);
    SetPcxWord(pcx, PcxFieldVDpi, 1024);
    return pcx;
}

const Bytes Magic = {'V', 'O', 'R', 'K', 'V', '3'};

constexpr mode_t Readable = 0666;
constexpr mode_t ReadOnly = 0444;
constexpr mode_t Unreadable = 0000;

struct CommandCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "IN" and "OUT" stand for the two files of the case
    std::optional<Bytes> Input;          // written to IN when there
    mode_t InputMode;
    std::string Expected;  // after the banner; "IN" and "OUT" are replaced by the names
    int ExitCode;
    std::optional<Bytes> Output;  // what OUT holds afterwards; nothing when it is not there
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

const std::string AllColoursAdvice =
    "\n"
    "Your Picture named uses all 256 Colors!\n"
    "Please restart the Converter with the other or no compression\n"
    "or use a program like Paint Shop Pro or Photoshop to decrease\n"
    "the used colors to 255.\n"
    "\n";

// Every refusal that a command line, the files and the emulated card can bring about.
const CommandCase CommandCases[] = {
    // The usage block, asked for.
    {"NoArguments", {}, std::nullopt, Readable, Usage, 0, std::nullopt},
    {"HelpShort", {"-h"}, std::nullopt, Readable, Usage, 0, std::nullopt},
    {"HelpLong", {"--help"}, std::nullopt, Readable, Usage, 0, std::nullopt},
    {"HelpDos", {"/?"}, std::nullopt, Readable, Usage, 0, std::nullopt},
    // The usage block for a command line it cannot run.
    {"OneWrongArgument", {"x"}, std::nullopt, Readable, Usage, 1, std::nullopt},
    {"HelpWithMore", {"-h", "IN"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"HelpInPlaceOfMode", {"--help", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"HelpInUpperCase", {"-H"}, std::nullopt, Readable, Usage, 1, std::nullopt},
    {"TwoArguments", {"c", "IN"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"FourArguments", {"c", "IN", "OUT", "x"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"UpperCaseC", {"C", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"UpperCaseP", {"P", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"MinusC", {"-c", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"TwoLetters", {"cc", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"EmptyMode", {"", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    // The version forms, other than alone.
    {"VersionWithMore", {"--version", "IN"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"VersionInPlaceOfMode", {"-V", "IN", "OUT"}, GoodHeader(), Readable, Usage, 1, std::nullopt},
    {"VersionInLowerCase", {"-v"}, std::nullopt, Readable, Usage, 1, std::nullopt},
    {"VersionShortened", {"--vers"}, std::nullopt, Readable, Usage, 1, std::nullopt},
    // The picture.
    {"MissingFile",
     {"c", "IN", "OUT"},
     std::nullopt,
     Readable,
     "\nFile not found: IN\n\n",
     2,
     std::nullopt},
    {"UnreadableFile",
     {"c", "IN", "OUT"},
     GoodHeader(),
     Unreadable,
     "\nFile not found: IN\n\n",
     2,
     std::nullopt},
    // A read-only picture passes every check; the output name stops the run.
    {"ReadOnlyFilePasses",
     {"c", "IN", "missing/OUT"},
     GoodHeader(),
     ReadOnly,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"EmptyFile",
     {"c", "IN", "OUT"},
     Bytes{},
     Readable,
     "Runtime error 100 at 0003:0301.\n",
     100,
     std::nullopt},
    {"ElevenBytes",
     {"c", "IN", "OUT"},
     Truncated(GoodHeader(), 11),
     Readable,
     "Runtime error 100 at 0003:0301.\n",
     100,
     std::nullopt},
    {"TwelveBytes",
     {"c", "IN", "OUT"},
     Truncated(GoodHeader(), 12),
     Readable,
     "Runtime error 100 at 0003:0301.\n",
     100,
     std::nullopt},
    {"FifteenBytes",
     {"c", "IN", "OUT"},
     Truncated(GoodHeader(), 15),
     Readable,
     "Runtime error 100 at 0003:0301.\n",
     100,
     std::nullopt},
    {"TwelveBytesNotPcx",
     {"c", "IN", "OUT"},
     Truncated(Header(11, 1, 8, 0, 0, 3, 1), 12),
     Readable,
     "\nNo PCX File!!!\n",
     2,
     std::nullopt},
    {"NotPcx",
     {"c", "IN", "OUT"},
     Header(0, 1, 8, 0, 0, 3, 1),
     Readable,
     "\nNo PCX File!!!\n",
     2,
     std::nullopt},
    {"NotPcxBeforeNotRle",
     {"c", "IN", "OUT"},
     Header(9, 0, 4, 0, 0, 3, 1),
     Readable,
     "\nNo PCX File!!!\n",
     2,
     std::nullopt},
    {"NotRle",
     {"c", "IN", "OUT"},
     Header(10, 0, 8, 0, 0, 3, 1),
     Readable,
     "\nThe file must be RLE compressed!\n",
     3,
     std::nullopt},
    {"NotRleBefore256Colours",
     {"c", "IN", "OUT"},
     Header(10, 2, 1, 0, 0, 3, 1),
     Readable,
     "\nThe file must be RLE compressed!\n",
     3,
     std::nullopt},
    {"Not256Colours",
     {"c", "IN", "OUT"},
     Header(10, 1, 4, 0, 0, 3, 1),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    {"TwoPlanes",
     {"c", "IN", "OUT"},
     WithPlanes(GoodHeader(), 2),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    {"ThreePlanes",
     {"c", "IN", "OUT"},
     WithPlanes(GoodHeader(), 3),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    {"FourPlanes",
     {"c", "IN", "OUT"},
     WithPlanes(GoodHeader(), 4),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    {"NotRleBeforePlanes",
     {"c", "IN", "OUT"},
     WithPlanes(Header(10, 0, 8, 0, 0, 3, 1), 3),
     Readable,
     "\nThe file must be RLE compressed!\n",
     3,
     std::nullopt},
    {"PlanesBeforeOutputName",
     {"c", "IN", "missing/OUT"},
     WithPlanes(GoodHeader(), 3),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    // One plane, no plane count, and a file that ends before it: all go on to the output.
    {"OnePlanePasses",
     {"c", "IN", "missing/OUT"},
     WithPlanes(GoodHeader(), 1),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"ZeroPlanesPass",
     {"c", "IN", "missing/OUT"},
     WithPlanes(GoodHeader(), 0),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"EndsBeforePlanesPasses",
     {"c", "IN", "missing/OUT"},
     Truncated(WithPlanes(GoodHeader(), 3), PcxFieldNPlanes),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"NoColumns",
     {"c", "IN", "OUT"},
     Header(10, 1, 8, 1, 0, 0, 1),
     Readable,
     "\nThe picture has no pixels!\n",
     2,
     std::nullopt},
    // The output.
    {"OutputInMissingDirectory",
     {"c", "IN", "missing/OUT"},
     GoodHeader(),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"OutputBelowAFile",
     {"c", "IN", "IN/OUT"},
     GoodHeader(),
     Readable,
     "IN/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"HeaderRefusedBeforeOutputName",
     {"c", "IN", "missing/OUT"},
     Header(10, 1, 7, 0, 0, 3, 1),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    {"OutputIsADirectory",
     {"c", "IN", "."},
     GoodHeader(),
     Readable,
     "Cannot create .\n",
     5,
     std::nullopt},
    {"OutputIsTheInput",
     {"c", "IN", "IN"},
     GoodHeader(),
     Readable,
     "Cannot create IN\n",
     5,
     std::nullopt},
    {"OutputIsTheInputByAnotherPath",
     {"c", "IN", "./IN"},
     GoodHeader(),
     Readable,
     "Cannot create ./IN\n",
     5,
     std::nullopt},
    // The display. A canvas of height 0 asks for mode 0, which the card lacks; the output
    // has been created and holds the magic.
    {"HeightZeroReachesTheDisplay",
     {"c", "IN", "OUT"},
     Header(10, 1, 8, 0, 1, 3, 0),
     Readable,
     "Vesa mode:0 is not supported by this display\n",
     3,
     Magic},
    {"CanvasTooLargeForTheCard",
     {"c", "IN", "OUT"},
     TooWidePcx(),
     Readable,
     "The picture is too large for this display!\n",
     4,
     Magic},
    // The picture itself: no colour is left for the escape, and the output is deleted.
    {"AllColours",
     {"c", "IN", "OUT"},
     AllColoursPcx(),
     Readable,
     AllColoursAdvice,
     6,
     std::nullopt},
};

// Failures name the row, not its bytes.
void PrintTo(const CommandCase& test, std::ostream* out) { *out << test.Name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsExactlyAndExits) {
    const CommandCase& test = GetParam();
    std::string dir = TempDir();
    const std::string in = "pic.pcx";
    const std::string out = "out.vrk";
    if (test.Input) {
        WriteFileBytes(dir + "/" + in, *test.Input);
        chmod((dir + "/" + in).c_str(), test.InputMode);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : test.Arguments) {
        arguments.push_back(WithNames(argument, in, out));
    }
    RunResult result = RunMunkProgram(arguments, "", dir, RunAs::Unprivileged);
    EXPECT_EQ(result.Output, Banner + WithNames(test.Expected, in, out));
    EXPECT_EQ(result.ExitCode, test.ExitCode);
    EXPECT_EQ(FileIsThere(dir + "/" + out), test.Output.has_value());
    if (test.Output) {
        EXPECT_EQ(ReadFileBytes(dir + "/" + out), *test.Output);
    }
    if (test.Input) {
        EXPECT_EQ(ReadFileBytes(dir + "/" + in), *test.Input);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Asked for alone, the version is the one line, without the banner, and the exit code 0.
struct VersionCase {
    const char* Name;
    const char* Argument;
};

void PrintTo(const VersionCase& test, std::ostream* out) { *out << test.Name; }

const VersionCase VersionCases[] = {{"Long", "--version"}, {"Short", "-V"}};

class Version : public testing::TestWithParam<VersionCase> {};

TEST_P(Version, IsTheOneLine) {
    RunResult result = RunMunkProgram({GetParam().Argument}, "", TempDir(), RunAs::Unprivileged);
    EXPECT_EQ(result.Output, std::string("munk ") + MUNK_VERSION + "\n");
    EXPECT_EQ(result.ExitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, Version, testing::ValuesIn(VersionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An existing output file keeps its contents while the input is refused, and is truncated
// as soon as the checks have passed.
TEST(OutputFile, IsTruncatedOnlyOnceTheChecksHavePassed) {
    std::string dir = TempDir();
    Bytes old(100, 0xAA);
    WriteFileBytes(dir + "/out.vrk", old);

    for (const Bytes& bad : {Header(10, 1, 4, 0, 0, 3, 1), WithPlanes(GoodHeader(), 3)}) {
        WriteFileBytes(dir + "/bad.pcx", bad);
        RunResult refused = RunMunkProgram({"c", "bad.pcx", "out.vrk"}, "", dir);
        EXPECT_EQ(refused.ExitCode, 3);
        EXPECT_EQ(ReadFileBytes(dir + "/out.vrk"), old);
    }

    WriteFileBytes(dir + "/zero.pcx", Header(10, 1, 8, 0, 1, 3, 0));
    RunResult accepted = RunMunkProgram({"c", "zero.pcx", "out.vrk"}, "", dir);
    EXPECT_EQ(accepted.ExitCode, 3);
    EXPECT_EQ(ReadFileBytes(dir + "/out.vrk"), Magic);
}

}  // namespace
