// vork import of a PNG, a JPEG or a still WebP loads neither libvips nor its modules: the
// files that the program and its workers open, as strace sees them, name no libvips. A TIFF,
// which libvips still decodes, opens it, so that the trace is known to show it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"

namespace {

struct LibraryCase {
    const char* Name;
    const char* Picture;
    bool LoadsVips;
};

const LibraryCase LibraryCases[] = {
    {"Png", "photo.png", false},
    {"Jpeg", "photo.jpg", false},
    {"Webp", "photo.webp", false},
    {"Tiff", "photo.tif", true},
};

void PrintTo(const LibraryCase& row, std::ostream* out) { *out << row.Name; }

class ImportLibraries : public testing::TestWithParam<LibraryCase> {};

TEST_P(ImportLibraries, LoadLibvipsOnlyForTheFormatsThatNeedIt) {
    const LibraryCase& row = GetParam();
    const std::string dir = TempDir();
    ProgramArguments make = {
        {"/usr/bin/convert", "-size", "64x48", "gradient:red-blue", row.Picture}, {}};
    ASSERT_EQ(RunWithFiles(make, dir, "/dev/null", dir + "/make.log", dir + "/make.log"), 0);
    // LeakSanitizer, in the test build, does not run under ptrace.
    ProgramArguments traced = {{"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace",
                                "-f", "-e", "trace=openat", "-o", dir + "/trace.txt", VORK_BINARY,
                                "import", "-o", "out.vrk", row.Picture},
                               {}};
    ASSERT_EQ(RunWithFiles(traced, dir, "/dev/null", dir + "/run.log", dir + "/run.log"), 0);
    const Bytes trace = ReadFileBytes(dir + "/trace.txt");
    const std::string text(trace.begin(), trace.end());
    ASSERT_NE(text.find(row.Picture), std::string::npos) << "the trace shows no picture opened";
    EXPECT_EQ(text.find("libvips") != std::string::npos, row.LoadsVips);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportLibraries, testing::ValuesIn(LibraryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
