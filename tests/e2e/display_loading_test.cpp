// The display's libraries: munk links none of them, loads SDL2 or chafa only when it is about
// to show a picture of that kind, and shows the next kind, or none, when a library is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "tests/e2e/display_session.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

namespace {

constexpr const char* Sdl2 = "libSDL2-2.0.so.0";
constexpr const char* Chafa = "libchafa.so.0";
constexpr const char* Report = "Picture width: 64   Picture height: 40";
constexpr const char* AlternateScreen = "\x1b[?1049h";

std::string MakeDir() {
    std::string dir = TempDir();
    Bytes pixels(64 * 40, 1);
    Bytes palette(768, 0);
    palette[3] = 255;
    WriteFileBytes(dir + "/in.pcx", MakePicturePcx(pixels, 64, 40, palette));
    return dir;
}

TEST(DisplayLibraries, NoneIsLinked) {
    CommandResult ldd = RunCommand("ldd " + Quote(MUNK_BINARY));
    ASSERT_EQ(ldd.Status, 0) << ldd.Said();
    for (const char* library :
         {"libSDL2", "libchafa", "libglib", "libX11", "libwayland", "libpulse"})
        EXPECT_EQ(ldd.Output.find(library), std::string::npos) << library << " in\n" << ldd.Output;
}

// What the dynamic loader reports having loaded into one run of munk, which waits for Enter
// only when its input is the terminal.
struct LoadCase {
    const char* Name;
    bool InputFromTerminal;
    const char* Display;  // the DISPLAY munk sees, or nullptr for none
    bool LoadsSdl2;
    bool LoadsChafa;
};

void PrintTo(const LoadCase& row, std::ostream* out) { *out << row.Name; }

const LoadCase LoadCases[] = {
    // No picture without a terminal for input, whatever else the environment offers.
    {"InputNotATerminal", false, ":4077", false, false},
    // No display server named: no window is tried, so SDL2 stays unloaded.
    {"NoDisplayServer", true, nullptr, false, true},
    // A server named but not there: SDL2 is tried, then the terminal picture shown.
    {"DisplayServerUnreachable", true, ":4077", true, true},
};

class DisplayLoading : public testing::TestWithParam<LoadCase> {};

TEST_P(DisplayLoading, LoadsOnlyTheKindsItTries) {
    const LoadCase& test = GetParam();
    std::string dir = MakeDir();
    PtyOptions options;
    options.Dir = dir;
    options.Environment = {"WAYLAND_DISPLAY", "TERM=xterm-256color", "LD_DEBUG=files",
                           "LD_DEBUG_OUTPUT=" + dir + "/loader", "ASAN_OPTIONS=detect_leaks=0"};
    options.Environment.push_back(test.Display ? std::string("DISPLAY=") + test.Display
                                               : std::string("DISPLAY"));
    if (!test.InputFromTerminal) options.Launcher = {"sh", "-c", "exec \"$@\" </dev/null", "sh"};
    PtySession session;
    ASSERT_TRUE(StartPty(session, {"c", "in.pcx", "out.vrk"}, options));
    if (test.InputFromTerminal) {
        ASSERT_TRUE(ReadUntil(session, AlternateScreen)) << session.Output;
        SendKeys(session, "\r");
    }
    EXPECT_EQ(WaitForExit(session), 0) << session.Output;
    EXPECT_NE(session.Output.find(Report), std::string::npos) << session.Output;

    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("loader.", 0) == 0)
            loaded += ShellOutput("cat " + Quote(entry.path().string()));
    }
    ASSERT_NE(loaded.find("file="), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(loaded.find(std::string("file=") + Sdl2) != std::string::npos, test.LoadsSdl2);
    EXPECT_EQ(loaded.find(std::string("file=") + Chafa) != std::string::npos, test.LoadsChafa);
}

INSTANTIATE_TEST_SUITE_P(Runs, DisplayLoading, testing::ValuesIn(LoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                             return std::string(info.param.Name);
                         });

// The file the dynamic loader finds for a library name, or "" when it finds none.
std::string LibraryFile(const char* name) {
    void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return "";
    struct link_map* map = nullptr;
    std::string file;
    char resolved[PATH_MAX];
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && realpath(map->l_name, resolved) != nullptr)
        file = resolved;
    dlclose(library);
    return file;
}

// A library missing from the machine, as munk meets it: in a mount namespace of its own, the
// library's file is an empty one.
struct MissingCase {
    const char* Name;
    const char* Library;
    bool WithDisplayServer;
    bool TerminalPicture;  // shown in its place
};

void PrintTo(const MissingCase& row, std::ostream* out) { *out << row.Name; }

const MissingCase MissingCases[] = {
    // A display server that takes windows, but no SDL2: the terminal picture instead.
    {"WithoutSdl2", Sdl2, true, true},
    // No chafa either way, and no display server: nothing is shown, the conversion runs.
    {"WithoutChafa", Chafa, false, false},
};

class DisplayLibraryMissing : public testing::TestWithParam<MissingCase> {
   protected:
    void SetUp() override {
        std::string missing = ToolMissing({"unshare", "Xvfb", "xdotool"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "this machine allows no mount namespace of a user's own";
    }
};

TEST_P(DisplayLibraryMissing, NextKindOrNoneIsShown) {
    const MissingCase& test = GetParam();
    std::string file = LibraryFile(test.Library);
    if (file.empty()) GTEST_SKIP() << test.Library << " is not installed";
    std::unique_ptr<VirtualScreen> screen;
    if (test.WithDisplayServer) {
        screen = std::make_unique<VirtualScreen>("1024x768x24");
        ASSERT_FALSE(screen->Display.empty()) << "Xvfb did not start";
    }

    std::string dir = MakeDir();
    PtyOptions options;
    options.Dir = dir;
    options.Environment = {"WAYLAND_DISPLAY", "TERM=xterm-256color", "COLORTERM=truecolor",
                           "ASAN_OPTIONS=detect_leaks=0"};
    options.Environment.push_back(screen ? "DISPLAY=" + screen->Display : std::string("DISPLAY"));
    options.Launcher = {
        "unshare", "-rm", "sh", "-c", "mount --bind /dev/null " + Quote(file) + " && exec \"$@\"",
        "sh"};
    PtySession session;
    ASSERT_TRUE(StartPty(session, {"c", "in.pcx", "out.vrk"}, options));
    ASSERT_TRUE(ReadUntil(session, "converting...")) << session.Output;
    if (test.TerminalPicture) {
        EXPECT_TRUE(ReadUntil(session, AlternateScreen)) << session.Output;
        EXPECT_EQ(screen->X("xdotool search --name '^munk: '"), "");
    }
    SendKeys(session, "\r");
    EXPECT_EQ(WaitForExit(session), 0) << session.Output;
    EXPECT_NE(session.Output.find(Report), std::string::npos) << session.Output;
    EXPECT_EQ(session.Output.find(AlternateScreen) != std::string::npos, test.TerminalPicture)
        << session.Output;
}

INSTANTIATE_TEST_SUITE_P(Libraries, DisplayLibraryMissing, testing::ValuesIn(MissingCases),
                         [](const testing::TestParamInfo<MissingCase>& info) {
                             return std::string(info.param.Name);
                         });

// Neither library there, though a display server is: munk in a tmux pane says so in one
// line on the terminal, waits for Enter, and writes the transcript it always writes.
TEST_F(DisplayLibraryMissing, BothMissingTheWaitSaysWhy) {
#if !defined(MUNK_BUILT_WITH_WINDOW) || !defined(MUNK_BUILT_WITH_TERMINAL_PICTURE)
    GTEST_SKIP() << "munk is built without SDL2 or chafa";
#endif
    std::string missing = ToolMissing({"tmux"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    std::string hidden;
    for (const char* library : {Sdl2, Chafa}) {
        std::string file = LibraryFile(library);
        if (file.empty()) GTEST_SKIP() << library << " is not installed";
        hidden += "mount --bind /dev/null " + Quote(file) + " && ";
    }
    VirtualScreen screen("1024x768x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    std::string dir = MakeDir();
    TerminalSession pane(dir, "-u WAYLAND_DISPLAY DISPLAY=" + screen.Display, "c in.pcx out.vrk",
                         "> report.txt",
                         "unshare -rm sh -c " + Quote(hidden + "exec \"$@\"") + " sh");
    pane.Start();
    const std::string hint =
        "munk: no preview (no SDL2 library and no chafa library); press Enter to convert in.pcx, "
        "Ctrl-C to cancel";
    ASSERT_TRUE(WaitUntil([&] { return pane.JoinedScreen().find(hint) != std::string::npos; }))
        << pane.Screen();
    EXPECT_FALSE(pane.Ended());
    EXPECT_EQ(screen.X("xdotool search --name '^munk: '"), "");
    pane.Keys("Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
    Bytes report = ReadFileBytes(dir + "/report.txt");
    size_t pcxLength = ReadFileBytes(dir + "/in.pcx").size();
    size_t vorkLength = ReadFileBytes(dir + "/out.vrk").size();
    EXPECT_EQ(std::string(report.begin(), report.end()),
              Banner + ReportText(64, 40, 0, pcxLength, vorkLength) + Attention + Closing);
}

}  // namespace
