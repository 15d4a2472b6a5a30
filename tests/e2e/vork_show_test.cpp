// vork show under Xvfb: the picture munk wrote appears in munk's window, in its palette's
// colours, plain or protected, until Enter, Escape or Ctrl-C in the window or Escape at the
// terminal; and a picture the card cannot hold is refused with the card's own message.
// Spots are taken at fractions of the window, so that they hold however the window scales
// the picture.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "tests/e2e/display_session.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "tests/support/run_vork.h"
#include "tests/support/vork_files.h"

namespace {

constexpr const char* XTimeout = "timeout 10 ";
constexpr const char* Password = "show me";

struct Rgb {
    uint8_t R, G, B;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "(" << int(colour.R) << ", " << int(colour.G) << ", " << int(colour.B) << ")";
}

// 8-bit levels that a 6-bit level widens back to exactly, so that a wrong widening shows.
constexpr Rgb Quadrant[] = {
    {0x41, 0x82, 0xC3}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xC3, 0x41, 0x82}};

Bytes QuadrantPcx(uint16_t width, uint16_t height) {
    Bytes palette(768, 0);
    for (size_t entry = 0; entry < 4; ++entry) {
        palette[(entry + 1) * 3] = Quadrant[entry].R;
        palette[(entry + 1) * 3 + 1] = Quadrant[entry].G;
        palette[(entry + 1) * 3 + 2] = Quadrant[entry].B;
    }
    Bytes pixels;
    for (uint16_t y = 0; y < height; ++y) {
        for (uint16_t x = 0; x < width; ++x)
            pixels.push_back(uint8_t(1 + (x >= width / 2) + 2 * (y >= height / 2)));
    }
    return MakePicturePcx(pixels, width, height, palette);
}

struct Shot {
    int Width = 0;
    int Height = 0;
    std::string Rgb;

    // At a fraction of the window's width and height.
    ::Rgb At(double x, double y) const {
        size_t at = (size_t(y * Height) * Width + size_t(x * Width)) * 3;
        if (at + 3 > Rgb.size()) return {1, 2, 3};
        return {uint8_t(Rgb[at]), uint8_t(Rgb[at + 1]), uint8_t(Rgb[at + 2])};
    }
};

std::string WindowOfMunk(const VirtualScreen& screen) {
    std::istringstream found(screen.X(std::string(XTimeout) + "xdotool search --name '^vork: '"));
    std::string window;
    found >> window;
    return window;
}

Shot TakeShot(const VirtualScreen& screen, const std::string& window) {
    Shot shot;
    std::istringstream geometry(
        screen.X(std::string(XTimeout) + "xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(geometry, line);) {
        if (line.rfind("WIDTH=", 0) == 0) shot.Width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) shot.Height = std::stoi(line.substr(7));
    }
    shot.Rgb = screen.X(std::string(XTimeout) + "import -window " + window + " -depth 8 rgb:-");
    if (shot.Rgb.size() != size_t(shot.Width) * shot.Height * 3) return {};
    return shot;
}

bool ShowsQuadrants(const Shot& shot) {
    return shot.At(0.25, 0.25) == Quadrant[0] && shot.At(0.75, 0.25) == Quadrant[1] &&
           shot.At(0.25, 0.75) == Quadrant[2] && shot.At(0.75, 0.75) == Quadrant[3];
}

class VorkShow : public testing::Test {
   protected:
    void SetUp() override {
#ifndef MUNK_BUILT_WITH_WINDOW
        GTEST_SKIP() << "munk is built without SDL2";
#endif
        std::string missing = ToolMissing({"Xvfb", "xdotool", "import", "tmux", "timeout"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        Dir = TempDir();
        WriteFileBytes(Dir + "/pic.pcx", QuadrantPcx(640, 480));
    }

    // munk converts the quadrants (protected with Password when mode is "p"), and vork
    // shows them in a pane of its own on a virtual screen.
    void StartShowing(const std::string& mode, const std::string& arguments) {
        std::string input = mode == "p" ? std::string(Password) + "\n" : "";
        ASSERT_EQ(RunMunkProgram({mode, "pic.pcx", "pic.vrk"}, input, Dir).ExitCode, 0);
        Screen = std::make_unique<VirtualScreen>("1280x1024x24");
        ASSERT_FALSE(Screen->Display.empty()) << "Xvfb did not start";
        Pane = std::make_unique<TerminalSession>(
            Dir, "-u WAYLAND_DISPLAY DISPLAY=" + Screen->Display, arguments, "", "", VORK_BINARY);
        Pane->Start();
    }

    // Waits for the window to show the quadrants; its id, or "" when it never does.
    std::string WaitForPicture() {
        std::string window;
        Shot shot;
        bool shown = WaitUntil([&] {
            window = WindowOfMunk(*Screen);
            if (window.empty()) return false;
            shot = TakeShot(*Screen, window);
            return ShowsQuadrants(shot);
        });
        EXPECT_TRUE(shown) << Pane->Screen() << " top left " << shot.At(0.25, 0.25);
        return shown ? window : "";
    }

    void PressInWindow(const std::string& window, const std::string& key) {
        Screen->X(std::string(XTimeout) + "xdotool windowfocus --sync " + window);
        Screen->X(std::string(XTimeout) + "xdotool key " + key);
    }

    void ExpectEndedWell() {
        ASSERT_TRUE(WaitUntil([&] { return Pane->Ended(); })) << Pane->Screen();
        std::string text = Pane->Screen();
        EXPECT_NE(text.find("EXIT=0"), std::string::npos) << text;
        EXPECT_NE(text.find("TERMINAL-SAME"), std::string::npos) << text;
        EXPECT_EQ(WindowOfMunk(*Screen), "");
    }

    std::string Dir;
    std::unique_ptr<VirtualScreen> Screen;
    std::unique_ptr<TerminalSession> Pane;  // ends before the screen it shows on
};

struct WindowKey {
    const char* Name;
    const char* Key;  // as xdotool names it
};

void PrintTo(const WindowKey& row, std::ostream* out) { *out << row.Name; }

const WindowKey WindowKeys[] = {
    {"Enter", "Return"},
    {"Escape", "Escape"},
    {"CtrlC", "ctrl+c"},
};

class VorkShowUntil : public VorkShow, public testing::WithParamInterface<WindowKey> {};

TEST_P(VorkShowUntil, KeyInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartShowing("c", "show pic.vrk"));
    std::string window = WaitForPicture();
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(Pane->Ended());
    EXPECT_EQ(Screen->X(std::string(XTimeout) + "xdotool getwindowname " + window),
              "vork: pic.vrk 640×480 · Enter or Escape: close\n");
    PressInWindow(window, GetParam().Key);
    ExpectEndedWell();
}

INSTANTIATE_TEST_SUITE_P(Keys, VorkShowUntil, testing::ValuesIn(WindowKeys),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(VorkShow, ProtectedPictureAfterItsPasswordUntilEscapeAtTheTerminal) {
    ASSERT_NO_FATAL_FAILURE(StartShowing("p", "show -p pic.vrk"));
    ASSERT_TRUE(WaitUntil([&] { return Pane->Screen().find("Password:") != std::string::npos; }))
        << Pane->Screen();
    Pane->Keys(Quote(Password) + " Enter");
    ASSERT_FALSE(WaitForPicture().empty());
    Pane->Keys("Escape");
    ExpectEndedWell();
}

// Wider than the card's memory holds at 1024 rows: the video procedures refuse it with their
// message, and vork names the file.
TEST(VorkShowRefusal, PictureTooLargeForTheCard) {
    std::string dir = TempDir();
    Bytes stream;
    for (int run = 0; run < 64; ++run) stream.insert(stream.end(), {0, 255, 5});
    stream.insert(stream.end(), {0, 64, 5, 5, 0, 1});  // 64 x 255 + 64 + 1 = 16385 pixels
    WriteFileBytes(dir + "/wide.vrk", MakeVork(16385, 1, 0, {stream}));
    ASSERT_EQ(RunVork({"info", "wide.vrk"}, "", dir).ExitCode, 0);
    VorkRun run = RunVork({"show", "wide.vrk"}, "", dir);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Error,
              "The picture is too large for this display!\n"
              "vork: wide.vrk: cannot be shown on this display\n");
}

// With nowhere to show the picture, show says why and ends as refused, its message on
// standard error alone.
struct NowhereCase {
    const char* Name;
    const char* Environment;
    const char* Redirection;
    const char* Message;
};

void PrintTo(const NowhereCase& row, std::ostream* out) { *out << row.Name; }

const NowhereCase NowhereCases[] = {
    {"InputNotATerminal", "TERM=xterm-256color", "</dev/null",
     "vork: pic.vrk: cannot be shown: standard input is not a terminal\n"},
    {"NoDisplayAndDumbTerminal", "TERM=dumb", "",
     "vork: pic.vrk: cannot be shown: no display and TERM=dumb\n"},
};

class VorkShowNowhere : public testing::TestWithParam<NowhereCase> {};

TEST_P(VorkShowNowhere, SaysWhyAndEndsRefused) {
#if !defined(MUNK_BUILT_WITH_WINDOW) || !defined(MUNK_BUILT_WITH_TERMINAL_PICTURE)
    GTEST_SKIP() << "munk is built without SDL2 or chafa, which give the reasons";
#endif
    std::string missing = ToolMissing({"tmux"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    std::string dir = TempDir();
    WriteFileBytes(dir + "/pic.vrk", MakeVork(2, 1, 0, {{1, 2, 0, 1}}));
    TerminalSession pane(
        dir, std::string("-u DISPLAY -u WAYLAND_DISPLAY ") + GetParam().Environment, "show pic.vrk",
        std::string(GetParam().Redirection) + " >out 2>err", "", VORK_BINARY);
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=1"), std::string::npos) << pane.Screen();
    EXPECT_NE(pane.Screen().find("TERMINAL-SAME"), std::string::npos) << pane.Screen();
    Bytes error = ReadFileBytes(dir + "/err");
    EXPECT_EQ(std::string(error.begin(), error.end()), GetParam().Message);
    EXPECT_TRUE(ReadFileBytes(dir + "/out").empty());
}

INSTANTIATE_TEST_SUITE_P(Places, VorkShowNowhere, testing::ValuesIn(NowhereCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
