// vork import runs the program vork-import: beside vork's own executable, else in the libexec
// folder of an installed tree, with vork's command line as it is, its outputs and exit code
// its own; every other command runs without it. The built vork is copied into folders of
// its own, with a stand-in vork-import that tells what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_munk.h"

namespace {

constexpr int StandInExit = 7;

struct LaunchRun {
    std::string Output;
    std::string Error;
    int ExitCode;
};

std::string TextOf(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

LaunchRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& dir) {
    ProgramArguments line = {{program}, {}};
    line.Words.insert(line.Words.end(), arguments.begin(), arguments.end());
    const int exitCode = RunWithFiles(line, dir, "/dev/null", dir + "/out", dir + "/err");
    return {TextOf(dir + "/out"), TextOf(dir + "/err"), exitCode};
}

// The built vork as FOLDER/vork.
std::string PlaceVork(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(VORK_BINARY, folder + "/vork");
    return folder + "/vork";
}

// A vork-import in folder that prints "NAME" and then its arguments, one a line, says
// "stand-in" on standard error and ends with StandInExit.
void PlaceStandIn(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const std::string script = "#!/bin/sh\nprintf '%s\\n' " + name +
                               " \"$@\"\necho stand-in >&2\nexit " + std::to_string(StandInExit) +
                               "\n";
    const std::string path = folder + "/vork-import";
    WriteFileBytes(path, Bytes(script.begin(), script.end()));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

struct LaunchCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool Imports;  // whether vork-import runs
};

const LaunchCase LaunchCases[] = {
    {"Import", {"import", "a.png"}, true},
    {"OptionsBeforeImport", {"-p", "--fit=640x400", "import", "a b.png", ""}, true},
    {"ImportHelp", {"import", "--help"}, true},
    {"Version", {"--version"}, false},
    {"InfoOfAFileNamedImport", {"info", "import"}, false},
    {"ExportToAFileNamedImport", {"export", "-p", "a.vrk", "import"}, false},
    {"NoCommand", {}, false},
};

void PrintTo(const LaunchCase& row, std::ostream* out) { *out << row.Name; }

class ImportLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(ImportLaunch, RunsVorkImportForTheImportCommandAlone) {
    const LaunchCase& row = GetParam();
    const std::string dir = TempDir();
    const std::string vork = PlaceVork(dir + "/bin");
    PlaceStandIn(dir + "/bin", "beside");
    const LaunchRun run = RunProgram(vork, row.Arguments, dir);
    if (!row.Imports) {
        EXPECT_NE(run.ExitCode, StandInExit);
        EXPECT_EQ(run.Output.find("beside"), std::string::npos) << run.Output;
        EXPECT_EQ(run.Error.find("stand-in"), std::string::npos) << run.Error;
        return;
    }
    std::string expected = "beside\n";
    for (const std::string& word : row.Arguments) expected += word + "\n";
    EXPECT_EQ(run.Output, expected);
    EXPECT_EQ(run.Error, "stand-in\n");
    EXPECT_EQ(run.ExitCode, StandInExit);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ImportLaunch, testing::ValuesIn(LaunchCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ImportLaunch, FindsTheInstalledProgramWhenNoneIsBesideVork) {
    const std::string dir = TempDir();
    const std::string vork = PlaceVork(dir + "/usr/bin");
    PlaceStandIn(dir + "/usr/libexec/munk", "installed");
    const LaunchRun run = RunProgram(vork, {"import", "a.png"}, dir);
    EXPECT_EQ(run.Output, "installed\nimport\na.png\n");
    EXPECT_EQ(run.ExitCode, StandInExit);
}

TEST(ImportLaunch, PrefersTheProgramBesideVork) {
    const std::string dir = TempDir();
    const std::string vork = PlaceVork(dir + "/usr/bin");
    PlaceStandIn(dir + "/usr/libexec/munk", "installed");
    PlaceStandIn(dir + "/usr/bin", "beside");
    EXPECT_EQ(RunProgram(vork, {"import", "a.png"}, dir).Output, "beside\nimport\na.png\n");
}

TEST(ImportLaunch, RefusesWhenNoProgramIsFound) {
    if (FileIsThere(VORK_IMPORT_INSTALLED)) GTEST_SKIP() << VORK_IMPORT_INSTALLED << " is there";
    const std::string dir = TempDir();
    const std::string vork = PlaceVork(dir + "/bin");
    const LaunchRun run = RunProgram(vork, {"import", "-o", "a.vrk", "a.png"}, dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Error, std::string("vork: import: ") + VORK_IMPORT_INSTALLED +
                             " cannot be run: No such file or directory\n");
    EXPECT_FALSE(FileIsThere(dir + "/a.vrk"));
}

// A vork-import that is there but cannot be run is named with its own error.
TEST(ImportLaunch, NamesAProgramThatCannotBeRun) {
    if (FileIsThere(VORK_IMPORT_INSTALLED)) GTEST_SKIP() << VORK_IMPORT_INSTALLED << " is there";
    const std::string dir = TempDir();
    const std::string vork = PlaceVork(dir + "/bin");
    const std::string path = dir + "/bin/vork-import";
    WriteFileBytes(path, Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    const LaunchRun run = RunProgram(vork, {"import", "a.png"}, dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Error, "vork: import: " + path + " cannot be run: Permission denied\n");
}

}  // namespace
