// vork's command line: help and version on standard output with exit 0, and every bad
// command line refused with one line saying why, the usage on standard error and exit 2,
// before any file is looked at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"

namespace {

// Runs the vork program with chosen arguments and compares its exit code, standard output and
// standard error with fixed text. Accepted command lines have tests of their own, while the
// refused ones are rows of BadLines, which VorkBadLine turns into one test per row. That test
// joins a row's reason to UsageLines and compares the whole of standard error, so a change to
// vork's usage text must be made here too. The last test marks the border between the exit codes:
// a well-formed line naming a missing file ends with 1, not 2.
const std::string UsageLines =
    "usage: vork info [-p] FILE\n"
    "       vork show [-p] FILE\n"
    "       vork export [-p] [--format png|ppm|pcx] FILE OUT\n"
    "       vork import [-p] [options] PICTURE...\n"
    "Try 'vork --help' for more information.\n";

TEST(VorkCommandLine, HelpNamesEveryCommandAndOption) {
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it have none. The last row shows that a stray word after --help is not
    // refused as an unknown command.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "nothing"}}) {
        VorkRun run = RunVork(arguments);
        EXPECT_EQ(run.ExitCode, 0) << arguments[0];
        EXPECT_EQ(run.Error, "");
        // rfind with position 0 can match only at the start, so this checks a prefix.
        EXPECT_EQ(run.Output.rfind("Usage: vork info [-p] FILE\n", 0), 0u) << run.Output;
        for (const char* word :
             {"show FILE", "export FILE OUT", "import PICTURE", "-p, --protected",
              "--format FORMAT", "--version", "Exit status"}) {
            EXPECT_NE(run.Output.find(word), std::string::npos) << word;
        }
    }
}

// After a command, --help is that command's own.
TEST(VorkCommandLine, EachCommandHasItsOwnHelp) {
    struct Row {
        const char* Command;
        const char* FirstLine;
        const char* Option;  // one the command's help names
    };
    // import has no row: vork hands that command's --help on to the separate vork-import program.
    for (const Row& row :
         {Row{"info", "Usage: vork info [-p] FILE\n", "-p, --protected"},
          Row{"show", "Usage: vork show [-p] FILE\n", "-p, --protected"},
          Row{"export", "Usage: vork export [-p] [--format png|ppm|pcx] FILE OUT\n",
              "--format FORMAT"}}) {
        VorkRun run = RunVork({row.Command, "--help"});
        EXPECT_EQ(run.ExitCode, 0) << row.Command;
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Output.rfind(row.FirstLine, 0), 0u) << run.Output;
        EXPECT_NE(run.Output.find(row.Option), std::string::npos) << row.Command;
        // The general help holds these words, so their absence shows that the command's own help
        // was printed instead.
        EXPECT_EQ(run.Output.find("import PICTURE"), std::string::npos) << row.Command;
    }
}

TEST(VorkCommandLine, VersionIsTheProjectVersion) {
    for (const char* option : {"--version", "-V"}) {
        VorkRun run = RunVork({option});
        EXPECT_EQ(run.ExitCode, 0) << option;
        EXPECT_EQ(run.Output, std::string("vork (munk) ") + MUNK_VERSION + "\n");
        EXPECT_EQ(run.Error, "");
    }
}

// One refused command line. Name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores. Why is the message without the leading "vork: " and the line
// end, which the test adds.
struct BadLine {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Why;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadLine's namespace;
// without it a row would be printed as raw bytes.
void PrintTo(const BadLine& row, std::ostream* out) { *out << row.Name; }

const BadLine BadLines[] = {
    {"Nothing", {}, "no command given"},
    {"UnknownCommand", {"view", "a.vrk"}, "unknown command 'view'"},
    {"UpperCaseCommand", {"INFO", "a.vrk"}, "unknown command 'INFO'"},
    {"UnknownOption", {"info", "-x", "a.vrk"}, "unknown option '-x'"},
    {"PasswordOnCommandLine",
     {"info", "--password=secret", "a.vrk"},
     "unknown option '--password=secret'"},
    {"InfoWithoutFile", {"info"}, "info takes one FILE"},
    {"InfoWithTwoFiles", {"info", "a.vrk", "b.vrk"}, "info takes one FILE"},
    {"ShowWithoutFile", {"show", "-p"}, "show takes one FILE"},
    {"ExportWithoutOut", {"export", "a.vrk"}, "export takes FILE and OUT"},
    {"ExportWithThree", {"export", "a.vrk", "b.png", "c.png"}, "export takes FILE and OUT"},
    {"FormatWithInfo", {"info", "--format", "png", "a.vrk"}, "--format goes with export only"},
    {"UnknownFormat",
     {"export", "--format", "gif", "a.vrk", "b.gif"},
     "unknown format 'gif' (png, ppm or pcx)"},
    {"UnknownFormatJoined",
     {"export", "--format=jpg", "a.vrk", "b.png"},
     "unknown format 'jpg' (png, ppm or pcx)"},
    {"FormatWithoutValue",
     {"export", "a.vrk", "b.png", "--format"},
     "--format needs a format (png, ppm or pcx)"},
    {"StandardOutputWithoutFormat",
     {"export", "a.vrk", "-"},
     "writing to standard output needs --format"},
    {"UnknownExtension",
     {"export", "a.vrk", "b.gif"},
     "cannot tell the format of 'b.gif' from its name: give it .png, .ppm or .pcx, or use "
     "--format"},
    {"NoExtension",
     {"export", "a.vrk", "pictures.d/b"},
     "cannot tell the format of 'pictures.d/b' from its name: give it .png, .ppm or .pcx, or "
     "use --format"},
    {"StandardInputAsFile", {"info", "-"}, "FILE must be a file: standard input is not read"},
};

class VorkBadLine : public testing::TestWithParam<BadLine> {};

TEST_P(VorkBadLine, RefusedWithUsageAndExit2) {
    // The files the rows name do not exist in this fresh folder, so a check made after opening
    // them would report a missing file instead of the expected reason.
    std::string dir = TempDir();
    VorkRun run = RunVork(GetParam().Arguments, "", dir);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Error, std::string("vork: ") + GetParam().Why + "\n" + UsageLines);
    // Catches an output file created before the refusal, such as b.gif in the UnknownExtension
    // row.
    EXPECT_TRUE(FilesIn(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, VorkBadLine, testing::ValuesIn(BadLines),
                         [](const auto& info) { return std::string(info.param.Name); });

// Options stand anywhere, "--" ends them, and a format given names the output's format
// whatever its name.
TEST(VorkCommandLine, OptionsAnywhereAndDoubleDash) {
    std::string dir = TempDir();
    // If -p were still read as an option here, only out.png would be left and the line would be
    // refused with exit 2. The error naming -p as a missing file proves it was taken as FILE.
    VorkRun run = RunVork({"export", "--", "-p", "out.png"}, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: -p: No such file or directory\n");
    // The .gif name alone would be refused with exit 2, as in the UnknownExtension row; getting as
    // far as the missing input shows that --format, even after both names, decides.
    run = RunVork({"export", "missing.vrk", "out.gif", "--format=png"}, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: missing.vrk: No such file or directory\n");
}

}  // namespace
