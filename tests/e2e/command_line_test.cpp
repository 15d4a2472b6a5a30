// The command line and the checks before the conversion, run as a user runs munk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/transcripts.h"

namespace {

Bytes GoodHeader() { return MakePcxFields(10, 1, 8, 0, 0, 3, 1); }

// The whole 128-byte header, with the plane count.
Bytes WithPlanes(Bytes header, uint8_t planes) {
    if (header.size() < PcxHeaderBytes) header.resize(PcxHeaderBytes, 0);
    header[PcxFieldNPlanes] = planes;
    return header;
}

// The whole header and a palette, with no pixel data between them.
Bytes WithPalette(Bytes header) {
    header.resize(PcxHeaderBytes, 0);
    Bytes trailer = PaletteTrailer(Bytes(768, 0x40));
    header.insert(header.end(), trailer.begin(), trailer.end());
    return header;
}

Bytes GoodPcx() { return WithPalette(GoodHeader()); }

Bytes WithByte(Bytes file, size_t offset, uint8_t value) {
    file.at(offset) = value;
    return file;
}

// A 64x48 picture of 200 colours, as a photo would be, with its palette; no byte of it is
// the palette marker.
Bytes PhotoPcx() {
    Bytes pixels(64 * 48);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(20 + (i * 7 + i / 64) % 200);
    return MakePicturePcx(pixels, 64, 48, Bytes(768, 0x40));
}

Bytes Appended(Bytes file, const Bytes& more) {
    file.insert(file.end(), more.begin(), more.end());
    return file;
}

// The photo's pixel data cut in half, its palette kept.
Bytes PixelsCutShortPcx() {
    Bytes photo = PhotoPcx();
    size_t data = photo.size() - PcxHeaderBytes - PcxPaletteTrailerBytes;
    Bytes cut(photo.begin(), photo.begin() + PcxHeaderBytes + data / 2);
    return Appended(cut, PaletteTrailer(Bytes(768, 0x40)));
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

// A VORK file of a 1x1 picture, there before the run.
Bytes OldVork() {
    // Made at its full size and then filled in: g++ 12 at -O3 takes growing a vector of 10
    // bytes for a write past its end (-Warray-bounds), a false alarm.
    const Bytes head = {'V', 'O', 'R', 'K', 'V', '3', 1, 0, 1, 0};
    const Bytes tail = {0, 0, 3, 0, 7, 0, 1};
    Bytes file(778 + tail.size(), 0x11);
    std::copy(head.begin(), head.end(), file.begin());
    std::copy(tail.begin(), tail.end(), file.end() - tail.size());
    return file;
}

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
     GoodPcx(),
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
     Truncated(MakePcxFields(11, 1, 8, 0, 0, 3, 1), 12),
     Readable,
     "\nNo PCX File!!!\n",
     2,
     std::nullopt},
    {"NotPcx",
     {"c", "IN", "OUT"},
     MakePcxFields(0, 1, 8, 0, 0, 3, 1),
     Readable,
     "\nNo PCX File!!!\n",
     2,
     std::nullopt},
    {"NotPcxBeforeNotRle",
     {"c", "IN", "OUT"},
     MakePcxFields(9, 0, 4, 0, 0, 3, 1),
     Readable,
     "\nNo PCX File!!!\n",
     2,
     std::nullopt},
    {"NotRle",
     {"c", "IN", "OUT"},
     MakePcxFields(10, 0, 8, 0, 0, 3, 1),
     Readable,
     "\nThe file must be RLE compressed!\n",
     3,
     std::nullopt},
    {"NotRleBefore256Colours",
     {"c", "IN", "OUT"},
     MakePcxFields(10, 2, 1, 0, 0, 3, 1),
     Readable,
     "\nThe file must be RLE compressed!\n",
     3,
     std::nullopt},
    {"Not256Colours",
     {"c", "IN", "OUT"},
     MakePcxFields(10, 1, 4, 0, 0, 3, 1),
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
     WithPlanes(MakePcxFields(10, 0, 8, 0, 0, 3, 1), 3),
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
     WithPlanes(GoodPcx(), 1),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"ZeroPlanesPass",
     {"c", "IN", "missing/OUT"},
     WithPlanes(GoodPcx(), 0),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"EndsBeforePlanesHasNoPalette",
     {"c", "IN", "missing/OUT"},
     Truncated(WithPlanes(GoodHeader(), 3), PcxFieldNPlanes),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    // The palette: 897 bytes at least (the header and the trailer), with the marker 12 at
    // size - 769. The picture stops the run before the output name is looked at.
    {"HeaderAlone",
     {"c", "IN", "missing/OUT"},
     GoodHeader(),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"File896Bytes",
     {"c", "IN", "OUT"},
     WithByte(Truncated(GoodPcx(), 896), PcxHeaderBytes - 1, PcxPaletteMarker),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"PhotoCutAtHalf",
     {"c", "IN", "OUT"},
     Truncated(PhotoPcx(), PhotoPcx().size() / 2),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"PhotoCutAtSizeMinus770",
     {"c", "IN", "OUT"},
     Truncated(PhotoPcx(), PhotoPcx().size() - 770),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"PhotoWithoutPalette",
     {"c", "IN", "OUT"},
     Truncated(PhotoPcx(), PhotoPcx().size() - PcxPaletteTrailerBytes),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"PhotoWithBytesAfterPalette",
     {"c", "IN", "OUT"},
     Appended(PhotoPcx(), {1, 2, 3}),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"PaletteMarkerMissing",
     {"c", "IN", "OUT"},
     WithByte(GoodPcx(), PcxHeaderBytes, 11),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"NoPaletteBeforeNoColumns",
     {"c", "IN", "OUT"},
     MakePcxFields(10, 1, 8, 1, 0, 0, 1),
     Readable,
     "\nThe PCX file has no 256 colour palette!\n",
     3,
     std::nullopt},
    {"NoColumns",
     {"c", "IN", "OUT"},
     WithPalette(MakePcxFields(10, 1, 8, 1, 0, 0, 1)),
     Readable,
     "\nThe picture has no pixels!\n",
     2,
     std::nullopt},
    // The output.
    {"OutputInMissingDirectory",
     {"c", "IN", "missing/OUT"},
     GoodPcx(),
     Readable,
     "missing/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"OutputBelowAFile",
     {"c", "IN", "IN/OUT"},
     GoodPcx(),
     Readable,
     "IN/OUT is not a valid name!\n",
     4,
     std::nullopt},
    {"HeaderRefusedBeforeOutputName",
     {"c", "IN", "missing/OUT"},
     MakePcxFields(10, 1, 7, 0, 0, 3, 1),
     Readable,
     "\nOnly 256 Colour Files are supported...\n",
     3,
     std::nullopt},
    {"OutputIsADirectory",
     {"c", "IN", "."},
     GoodPcx(),
     Readable,
     "Cannot create .\n",
     5,
     std::nullopt},
    {"OutputIsTheInput",
     {"c", "IN", "IN"},
     GoodPcx(),
     Readable,
     "Cannot create IN\n",
     5,
     std::nullopt},
    {"OutputIsTheInputByAnotherPath",
     {"c", "IN", "./IN"},
     GoodPcx(),
     Readable,
     "Cannot create ./IN\n",
     5,
     std::nullopt},
    // The display. A canvas of height 0 asks for mode 0, which the card lacks. From here on
    // the output has been created, and a refusal leaves nothing of it.
    {"HeightZeroReachesTheDisplay",
     {"c", "IN", "OUT"},
     WithPalette(MakePcxFields(10, 1, 8, 0, 1, 3, 0)),
     Readable,
     "Vesa mode:0 is not supported by this display\n",
     3,
     std::nullopt},
    {"CanvasTooLargeForTheCard",
     {"c", "IN", "OUT"},
     TooWidePcx(),
     Readable,
     "The picture is too large for this display!\n",
     4,
     std::nullopt},
    // The picture itself: its pixel data ends before its last row, or no colour is left for
    // the escape.
    {"PixelsCutShort",
     {"c", "IN", "OUT"},
     PixelsCutShortPcx(),
     Readable,
     "\nThe PCX file ends inside its picture!\n",
     2,
     std::nullopt},
    {"HeaderAndPaletteOnly",
     {"c", "IN", "OUT"},
     GoodPcx(),
     Readable,
     "\nThe PCX file ends inside its picture!\n",
     2,
     std::nullopt},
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
    for (const std::string& name : FilesIn(dir)) {
        EXPECT_TRUE(name == in || name == out) << name << " is left in the folder";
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

// The rows of the table that name a picture and an output of their own.
std::vector<CommandCase> RowsWithAnOutput() {
    std::vector<CommandCase> rows;
    for (const CommandCase& test : CommandCases) {
        if (test.Arguments.size() == 3 && test.Arguments[2] == "OUT" && test.Input) {
            rows.push_back(test);
        }
    }
    return rows;
}

class CommandLineOntoOutput : public testing::TestWithParam<CommandCase> {};

// The same refusals onto an existing VORK file: it comes out byte for byte as it was, and
// nothing else is left in the folder.
TEST_P(CommandLineOntoOutput, LeavesAnExistingOutputAsItWas) {
    const CommandCase& test = GetParam();
    std::string dir = TempDir();
    const std::string in = "pic.pcx";
    const std::string out = "out.vrk";
    WriteFileBytes(dir + "/" + in, *test.Input);
    chmod((dir + "/" + in).c_str(), test.InputMode);
    WriteFileBytes(dir + "/" + out, OldVork());
    chmod((dir + "/" + out).c_str(), 0666);  // the run's user may write it
    std::vector<std::string> arguments;
    for (const std::string& argument : test.Arguments) {
        arguments.push_back(WithNames(argument, in, out));
    }
    RunResult result = RunMunkProgram(arguments, "", dir, RunAs::Unprivileged);
    EXPECT_EQ(result.Output, Banner + WithNames(test.Expected, in, out));
    EXPECT_EQ(result.ExitCode, test.ExitCode);
    EXPECT_EQ(ReadFileBytes(dir + "/" + out), OldVork());
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{out, in}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineOntoOutput, testing::ValuesIn(RowsWithAnOutput()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The run's own standard output as the output would take the transcript into the picture
// file, or the picture into a pipe: refused before anything is written. The null device
// takes anything.
TEST(StandardOutputAsOutput, IsRefusedUnlessItIsTheNullDevice) {
    std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.pcx", PhotoPcx());
    const std::string refused = Banner + "Cannot create /dev/stdout\n";

    ProgramArguments toFile = MunkArguments({"c", "pic.pcx", "/dev/stdout"});
    EXPECT_EQ(RunWithFiles(toFile, dir, "/dev/null", dir + "/out.vrk"), 5);
    Bytes written = ReadFileBytes(dir + "/out.vrk");
    EXPECT_EQ(std::string(written.begin(), written.end()), refused);

    RunResult toPipe = RunMunkProgram({"c", "pic.pcx", "/dev/stdout"}, "", dir);
    EXPECT_EQ(toPipe.ExitCode, 5);
    EXPECT_EQ(toPipe.Output, refused);

    ProgramArguments toNull = MunkArguments({"c", "pic.pcx", "/dev/stdout"});
    EXPECT_EQ(RunWithFiles(toNull, dir, "/dev/null", "/dev/null"), 0);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"out.vrk", "pic.pcx"}));
}

}  // namespace
