// vork show started as a desktop entry starts it: no terminal, no controlling terminal, and
// standard input at its end at once (/dev/null). The window shows the picture and stays until
// Enter or Escape is pressed in it, or it is closed as a window manager closes it; then vork
// ends without a word. And the desktop entry opens a picture so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/display_session.h"
#include "tests/support/encode_canvas.h"
#include "tests/support/run_munk.h"

namespace {

// A while in which the wait of old, on standard input, would long have ended.
constexpr std::chrono::milliseconds StillShowing{1500};

struct Ending {
    const char* Name;
    const char* Key;  // as xdotool names it, or nullptr to close the window
};

void PrintTo(const Ending& row, std::ostream* out) { *out << row.Name; }

const Ending Endings[] = {
    {"Enter", "Return"},
    {"Escape", "Escape"},
    {"WindowClosed", nullptr},
};

// vork show dir/pic.vrk in a session of its own on display, standard input /dev/null, its
// output and errors to dir/out and dir/err.
pid_t StartShow(const std::string& dir, const std::string& display) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("ASAN_OPTIONS=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("DISPLAY=" + display);
    // The display's libraries (SDL2, D-Bus) keep blocks to the end, as the display tests allow.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> env;
    for (std::string& text : environment) env.push_back(text.data());
    env.push_back(nullptr);
    const std::string picture = dir + "/pic.vrk";
    const char* argv[] = {"setsid", "--wait", VORK_BINARY, "show", picture.c_str(), nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, "setsid", &actions, nullptr, const_cast<char**>(argv), env.data()) !=
        0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

class ShowWithoutTerminal : public testing::TestWithParam<Ending> {};

TEST_P(ShowWithoutTerminal, WaitsOnTheWindowAlone) {
#ifndef MUNK_BUILT_WITH_WINDOW
    GTEST_SKIP() << "munk is built without SDL2";
#endif
    const std::string missing = ToolMissing({"Xvfb", "xdotool", "setsid", "python3"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.vrk", EncodeCanvas(FlatCanvas(64, 48, 3)));
    VirtualScreen screen("1024x768x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    const pid_t show = StartShow(dir, screen.Display);
    ASSERT_GT(show, 0);
    int status = 0;
    auto ended = [&] { return waitpid(show, &status, WNOHANG) == show; };

    std::string window;
    const bool shown = WaitUntil([&] {
        window = Trimmed(screen.X("xdotool search --name '^vork: '"));
        return !window.empty() || ended();
    });
    const Bytes errors = ReadFileBytes(dir + "/err");
    ASSERT_TRUE(shown && !window.empty())
        << "no window; errors: " << std::string(errors.begin(), errors.end());
    std::this_thread::sleep_for(StillShowing);
    ASSERT_FALSE(ended()) << "vork ended at the end of standard input";

    if (GetParam().Key != nullptr) {
        screen.X("xdotool windowfocus --sync " + window);
        screen.X(std::string("xdotool key ") + GetParam().Key);
    } else {
        const CommandResult closed =
            screen.RunX("python3 " + Quote(std::string(MUNK_DESKTOP_TESTS) + "/close_window.py") +
                        " " + window);
        ASSERT_EQ(closed.Status, 0) << closed.Said();
    }
    if (!WaitUntil(ended)) {
        kill(show, SIGKILL);
        waitpid(show, &status, 0);
        FAIL() << "vork did not end";
    }
    const Bytes said = ReadFileBytes(dir + "/err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(Trimmed(screen.X("xdotool search --name '^vork: '")), "");
    EXPECT_EQ(std::string(said.begin(), said.end()), "");
    EXPECT_TRUE(ReadFileBytes(dir + "/out").empty());
}

INSTANTIATE_TEST_SUITE_P(Endings, ShowWithoutTerminal, testing::ValuesIn(Endings),
                         [](const auto& info) { return std::string(info.param.Name); });

// The desktop entry as a file manager runs it on a double click (gio launch, which fills in
// %f), vork found on the PATH: the picture in a window, until Enter there.
TEST(DesktopEntry, OpensThePictureUntilEnter) {
#ifndef MUNK_BUILT_WITH_WINDOW
    GTEST_SKIP() << "munk is built without SDL2";
#endif
    const std::string missing = ToolMissing({"Xvfb", "xdotool", "setsid", "gio"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.vrk", EncodeCanvas(FlatCanvas(64, 48, 3)));
    VirtualScreen screen("1024x768x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    const std::string programs =
        std::string(VORK_BINARY).substr(0, std::string(VORK_BINARY).rfind('/'));
    const CommandResult launched = RunCommand(
        "cd " + Quote(dir) + " && env -u WAYLAND_DISPLAY DISPLAY=" + screen.Display +
        " PATH=" + Quote(programs) + ":\"$PATH\" ASAN_OPTIONS=detect_leaks=0 setsid gio launch " +
        Quote(std::string(MUNK_DESKTOP_DIR) + "/munk-vork-show.desktop") + " " +
        Quote(dir + "/pic.vrk") + " </dev/null >out 2>err");
    ASSERT_EQ(launched.Status, 0) << launched.Said();

    std::string window;
    ASSERT_TRUE(WaitUntil([&] {
        window = Trimmed(screen.X("xdotool search --name '^vork: .*pic.vrk'"));
        return !window.empty();
    })) << "no window";
    std::this_thread::sleep_for(StillShowing);
    ASSERT_EQ(Trimmed(screen.X("xdotool search --name '^vork: '")), window);
    screen.X("xdotool windowfocus --sync " + window);
    screen.X("xdotool key Return");
    EXPECT_TRUE(WaitUntil([&] {
        return Trimmed(screen.X("xdotool search --name '^vork: '")).empty();
    })) << "the window stayed";
    const Bytes said = ReadFileBytes(dir + "/err");
    EXPECT_EQ(std::string(said.begin(), said.end()), "");
}

}  // namespace
