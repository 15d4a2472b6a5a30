// The window under Xvfb: munk, with a terminal for its input and a display server named,
// opens a window titled with the picture's name, its size and the keys, that shows the canvas
// in the palette's colours, scaled to fit; Enter in it ends the wait, and closing it, Ctrl-C
// or Escape in it counts as Ctrl-Break.
// Every X client the tests start ends in bounded time, and says why when it fails.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/e2e/display_session.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define MUNK_TEST_HAS_XLIB 1
#endif

namespace {

struct Rgb {
    uint8_t R, G, B;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "(" << int(colour.R) << ", " << int(colour.G) << ", " << int(colour.B) << ")";
}

struct Screenshot {
    int Width = 0;
    int Height = 0;
    std::string Pixels;  // RGB, row by row

    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return {1, 2, 3};
        size_t at = (size_t(y) * Width + x) * 3;
        return {uint8_t(Pixels[at]), uint8_t(Pixels[at + 1]), uint8_t(Pixels[at + 2])};
    }
};

// The window's contents as ImageMagick's import reads them from the server, as a binary PPM;
// empty, with problem saying why, when the window is not on the screen or import fails.
Screenshot TakeScreenshot(const VirtualScreen& screen, const std::string& window,
                          std::string& problem) {
    CommandResult info = screen.RunX("xwininfo -id " + window);
    if (info.Output.find("Map State: IsViewable") == std::string::npos) {
        problem = "window " + window + " is not shown; xwininfo " + info.Said();
        return {};
    }
    CommandResult ppm = screen.RunX("import -window " + window + " -depth 8 ppm:-");
    std::istringstream in(ppm.Output);
    std::string magic;
    int maximum = 0;
    Screenshot shot;
    in >> magic >> shot.Width >> shot.Height >> maximum;
    in.get();
    size_t bytes = size_t(shot.Width) * shot.Height * 3;
    if (!in || magic != "P6" || maximum != 255 || ppm.Output.size() - size_t(in.tellg()) < bytes) {
        problem = "import of window " + window + " gave no picture; " + ppm.Said();
        return {};
    }
    shot.Pixels = ppm.Output.substr(size_t(in.tellg()), bytes);
    return shot;
}

// munk's window while it is on the screen; "" before it is shown and after it has gone.
std::string MunkWindow(const VirtualScreen& screen) {
    std::istringstream found(screen.X("xdotool search --onlyvisible --name '^munk: '"));
    std::string window;
    found >> window;
    return window;
}

void WindowSize(const VirtualScreen& screen, const std::string& window, int& width, int& height) {
    std::istringstream shell(screen.X("xdotool getwindowgeometry --shell " + window));
    std::string line;
    while (std::getline(shell, line)) {
        if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
    }
}

// Focuses the window and types a key there, as xdotool names it.
void PressInWindow(const VirtualScreen& screen, const std::string& window, const std::string& key) {
    screen.X("xdotool windowfocus --sync " + window);
    screen.X("xdotool key " + key);
}

// What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
// libX11 is loaded here, so that the tests link nothing beyond munk's own libraries.
bool AskToClose(const VirtualScreen& screen, const std::string& window) {
#ifdef MUNK_TEST_HAS_XLIB
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr) return false;
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto internAtom =
        reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
        dlsym(x11, "XSendEvent"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    Display* display = openDisplay(screen.Display.c_str());
    if (display == nullptr) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(std::stoul(window));
    event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(internAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = sendEvent(display, event.xclient.window, False, NoEventMask, &event);
    closeDisplay(display);  // flushes the request
    return sent != 0;
#else
    (void)screen;
    (void)window;
    return false;
#endif
}

// Levels whose 6 DAC bits widen back to themselves, so that a wrong widening shows.
constexpr Rgb Colours[] = {
    {0, 0, 0},          {0x41, 0x82, 0xC3}, {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00}, {0xC3, 0x41, 0x82}, {0xFF, 0xFF, 0xFF},
};

Bytes PaletteOf() {
    Bytes palette(768, 0);
    for (size_t entry = 0; entry < std::size(Colours); ++entry) {
        palette[entry * 3] = Colours[entry].R;
        palette[entry * 3 + 1] = Colours[entry].G;
        palette[entry * 3 + 2] = Colours[entry].B;
    }
    return palette;
}

// Quadrants in colours 1 to 4, and a column of colour 5 one pixel wide at x = 100 in the
// upper half, which shows that the window shows the canvas pixel for pixel.
constexpr int QuadrantsColumn = 100;

Bytes Quadrants(uint16_t width, uint16_t height) {
    Bytes pixels(size_t(width) * height);
    for (uint16_t y = 0; y < height; ++y) {
        for (uint16_t x = 0; x < width; ++x) {
            uint8_t colour = uint8_t(1 + (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0));
            if (x == QuadrantsColumn && y < height / 2) colour = 5;
            pixels[size_t(y) * width + x] = colour;
        }
    }
    return pixels;
}

class PictureWindow : public testing::Test {
   protected:
    void SetUp() override {
#ifndef MUNK_BUILT_WITH_WINDOW
        GTEST_SKIP() << "munk is built without SDL2";
#endif
        std::string missing = ToolMissing({"Xvfb", "xdotool", "xwininfo", "import", "tmux"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        Dir = TempDir();
    }

    // Starts munk on a picture of the quadrants and waits for its window to show them.
    std::string ShowQuadrants(const VirtualScreen& screen, const TerminalSession& pane,
                              uint16_t width, uint16_t height) {
        WriteFileBytes(Dir + "/in.pcx",
                       MakePicturePcx(Quadrants(width, height), width, height, PaletteOf()));
        pane.Start();
        std::string window;
        bool shown = WaitUntil([&] {
            window = MunkWindow(screen);
            if (window.empty()) return false;
            Screenshot shot = TakeScreenshot(screen, window, Problem);
            return shot.At(shot.Width / 4, shot.Height / 4) == Colours[1] &&
                   shot.At(shot.Width * 3 / 4, shot.Height * 3 / 4) == Colours[4];
        });
        EXPECT_TRUE(shown) << Problem << "\n" << pane.Screen();
        return shown ? window : "";
    }

    // A screenshot of the window, failing the test when none can be taken.
    Screenshot Shot(const VirtualScreen& screen, const std::string& window) {
        Screenshot shot = TakeScreenshot(screen, window, Problem);
        EXPECT_GT(shot.Width, 0) << Problem;
        return shot;
    }

    std::string MunkEnvironment(const VirtualScreen& screen) const {
        return "-u WAYLAND_DISPLAY DISPLAY=" + screen.Display;
    }

    std::string Dir;
    std::string Problem;  // why the last screenshot failed
};

struct Spot {
    int X, Y;
    Rgb Colour;
};

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(PictureWindow, ShowsPageInPaletteColoursUntilEnter) {
    VirtualScreen screen("1280x1024x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    TerminalSession pane(Dir, MunkEnvironment(screen), "c in.pcx out.vrk", "> report.txt");
    std::string window = ShowQuadrants(screen, pane, 640, 480);
    ASSERT_FALSE(window.empty());

    int width = 0, height = 0;
    WindowSize(screen, window, width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(screen.X("xdotool getwindowname " + window),
              "munk: in.pcx 640×480 · Enter: convert · Ctrl-C: cancel\n");
    Screenshot shot = Shot(screen, window);
    const Spot spots[] = {
        {0, 0, Colours[1]},
        {319, 239, Colours[1]},
        {320, 0, Colours[2]},
        {639, 239, Colours[2]},
        {0, 240, Colours[3]},
        {319, 479, Colours[3]},
        {320, 240, Colours[4]},
        {639, 479, Colours[4]},
        {QuadrantsColumn, 0, Colours[5]},
        {QuadrantsColumn, 239, Colours[5]},
        {QuadrantsColumn - 1, 100, Colours[1]},
        {QuadrantsColumn + 1, 100, Colours[1]},
        {QuadrantsColumn, 240, Colours[3]},
    };
    for (const Spot& spot : spots)
        EXPECT_EQ(shot.At(spot.X, spot.Y), spot.Colour) << "at " << spot.X << ", " << spot.Y;
    // The window is the display: the terminal keeps its main screen and waits.
    EXPECT_FALSE(pane.AlternateScreen());
    EXPECT_FALSE(pane.Ended());
    // The window is drawn without OpenGL: no GL library or Mesa driver is in the process.
    std::string maps = ReadText("/proc/" + std::to_string(pane.MunkProcess()) + "/maps");
    ASSERT_NE(maps.find("libSDL2"), std::string::npos) << maps;
    for (const char* library : {"libGL.so", "libGLX", "libEGL", "_dri.so"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " loaded:\n" << maps;

    PressInWindow(screen, window, "Return");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    std::string text = pane.Screen();
    EXPECT_NE(text.find("EXIT=0"), std::string::npos) << text;
    EXPECT_NE(text.find("TERMINAL-SAME"), std::string::npos) << text;
    EXPECT_EQ(MunkWindow(screen), "");
    // The title is the window's: standard output holds the transcript and nothing else.
    Bytes report = ReadFileBytes(Dir + "/report.txt");
    size_t pcxLength = ReadFileBytes(Dir + "/in.pcx").size();
    size_t vorkLength = ReadFileBytes(Dir + "/out.vrk").size();
    EXPECT_EQ(std::string(report.begin(), report.end()),
              Banner + ReportText(640, 480, 0, pcxLength, vorkLength) + Closing);
}

// A mode larger than the desktop gets a window of the same shape that fits it.
TEST_F(PictureWindow, LargerModeScaledDownToDesktop) {
    VirtualScreen screen("800x600x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    TerminalSession pane(Dir, MunkEnvironment(screen), "c in.pcx out.vrk");
    std::string window = ShowQuadrants(screen, pane, 1024, 768);
    ASSERT_FALSE(window.empty());

    int width = 0, height = 0;
    WindowSize(screen, window, width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    Screenshot shot = Shot(screen, window);
    EXPECT_EQ(shot.At(200, 150), Colours[1]);
    EXPECT_EQ(shot.At(600, 150), Colours[2]);
    EXPECT_EQ(shot.At(200, 450), Colours[3]);
    EXPECT_EQ(shot.At(600, 450), Colours[4]);

    PressInWindow(screen, window, "KP_Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
}

// The window shows the whole canvas, however it stands to the mode's screen: a canvas wider
// than the mode in full, a smaller one alone, enlarged by a whole factor, without the rest of
// the page.
struct CanvasCase {
    const char* Name;
    uint16_t Width, Height;  // of the picture
    int WindowWidth, WindowHeight;
    std::vector<Spot> Spots;
};

void PrintTo(const CanvasCase& row, std::ostream* out) { *out << row.Name; }

const CanvasCase CanvasCases[] = {
    {"WiderThanTheMode",  // mode 640x400 with scan lines of 1000 pixels
     1000,
     400,
     1000,
     400,
     {{0, 0, Colours[1]},
      {499, 199, Colours[1]},
      {500, 0, Colours[2]},
      {700, 100, Colours[2]},
      {999, 0, Colours[2]},
      {640, 300, Colours[4]},
      {999, 399, Colours[4]},
      {QuadrantsColumn, 0, Colours[5]},
      {QuadrantsColumn + 1, 0, Colours[1]}}},
    {"SmallerThanTheMode",  // 320x200 in mode 640x400, each pixel 2x2
     320,
     200,
     640,
     400,
     {{0, 0, Colours[1]},
      {319, 199, Colours[1]},
      {320, 0, Colours[2]},
      {639, 399, Colours[4]},
      {0, 399, Colours[3]},
      {2 * QuadrantsColumn - 1, 0, Colours[1]},
      {2 * QuadrantsColumn, 0, Colours[5]},
      {2 * QuadrantsColumn + 1, 199, Colours[5]},
      {2 * QuadrantsColumn + 2, 0, Colours[1]},
      {2 * QuadrantsColumn, 200, Colours[3]}}},
};

class PictureWindowCanvas : public PictureWindow, public testing::WithParamInterface<CanvasCase> {};

TEST_P(PictureWindowCanvas, ShowsTheWholeCanvas) {
    const CanvasCase& test = GetParam();
    VirtualScreen screen("1280x1024x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    TerminalSession pane(Dir, MunkEnvironment(screen), "c in.pcx out.vrk");
    std::string window = ShowQuadrants(screen, pane, test.Width, test.Height);
    ASSERT_FALSE(window.empty());

    int width = 0, height = 0;
    WindowSize(screen, window, width, height);
    EXPECT_EQ(width, test.WindowWidth);
    EXPECT_EQ(height, test.WindowHeight);
    Screenshot shot = Shot(screen, window);
    for (const Spot& spot : test.Spots)
        EXPECT_EQ(shot.At(spot.X, spot.Y), spot.Colour) << "at " << spot.X << ", " << spot.Y;

    PressInWindow(screen, window, "Return");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    std::string report = "Picture width: " + std::to_string(test.Width) +
                         "   Picture height: " + std::to_string(test.Height);
    EXPECT_NE(pane.Screen().find(report), std::string::npos) << pane.Screen();
}

INSTANTIATE_TEST_SUITE_P(Canvases, PictureWindowCanvas, testing::ValuesIn(CanvasCases),
                         [](const testing::TestParamInfo<CanvasCase>& info) {
                             return std::string(info.param.Name);
                         });

// A window resized to another shape shows the canvas as large as it fits, centred between
// black bars: nothing of it is cut off.
TEST_F(PictureWindow, ResizedWindowFitsTheCanvasWhole) {
    VirtualScreen screen("1280x1024x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    TerminalSession pane(Dir, MunkEnvironment(screen), "c in.pcx out.vrk");
    std::string window = ShowQuadrants(screen, pane, 1000, 400);
    ASSERT_FALSE(window.empty());

    screen.X("xdotool windowsize --sync " + window + " 500 400");
    // The canvas at half its size: 500x200, rows 100 to 299 of the window.
    const Spot spots[] = {
        {250, 50, Colours[0]},  {250, 98, Colours[0]},  {125, 101, Colours[1]},
        {0, 150, Colours[1]},   {499, 150, Colours[2]}, {375, 150, Colours[2]},
        {125, 250, Colours[3]}, {499, 298, Colours[4]}, {250, 301, Colours[0]},
        {250, 399, Colours[0]},
    };
    Screenshot shot;
    bool fitted = WaitUntil([&] {
        shot = TakeScreenshot(screen, window, Problem);
        if (shot.Width != 500 || shot.Height != 400) return false;
        for (const Spot& spot : spots) {
            if (shot.At(spot.X, spot.Y) != spot.Colour) return false;
        }
        return true;
    });
    EXPECT_TRUE(fitted) << Problem << " (" << shot.Width << "x" << shot.Height << ")";
    for (const Spot& spot : spots)
        EXPECT_EQ(shot.At(spot.X, spot.Y), spot.Colour) << "at " << spot.X << ", " << spot.Y;

    PressInWindow(screen, window, "Return");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
}

enum class Closing { CloseRequest, CtrlC, Escape, CtrlCInTerminal };

struct BreakCase {
    const char* Name;
    Closing How;
};

void PrintTo(const BreakCase& row, std::ostream* out) { *out << row.Name; }

const BreakCase BreakCases[] = {
    {"WindowClosed", Closing::CloseRequest},
    {"CtrlCInWindow", Closing::CtrlC},
    {"EscapeInWindow", Closing::Escape},
    {"CtrlCInTerminal", Closing::CtrlCInTerminal},
};

class PictureWindowBreak : public PictureWindow, public testing::WithParamInterface<BreakCase> {};

// Closing the window, Ctrl-C or Escape in it counts as Ctrl-Break, as Ctrl-C on the terminal does
// while the window is shown: "^C", exit 255, the output as far as the wait left it.
TEST_P(PictureWindowBreak, EndsLikeCtrlBreak) {
    VirtualScreen screen("1280x1024x24");
    ASSERT_FALSE(screen.Display.empty()) << "Xvfb did not start";
    TerminalSession pane(Dir, MunkEnvironment(screen), "c in.pcx out.vrk");
    std::string window = ShowQuadrants(screen, pane, 640, 480);
    ASSERT_FALSE(window.empty());

    if (GetParam().How == Closing::CloseRequest) {
        ASSERT_TRUE(AskToClose(screen, window)) << "libX11 is not available to the test";
    } else if (GetParam().How == Closing::CtrlC) {
        PressInWindow(screen, window, "ctrl+c");
    } else if (GetParam().How == Closing::Escape) {
        PressInWindow(screen, window, "Escape");
    } else {
        pane.Keys("C-c");
    }
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    std::string text = pane.Screen();
    EXPECT_NE(text.find("^C"), std::string::npos) << text;
    EXPECT_NE(text.find("EXIT=255"), std::string::npos) << text;
    EXPECT_NE(text.find("TERMINAL-SAME"), std::string::npos) << text;
    EXPECT_EQ(text.find("Picture width"), std::string::npos) << text;
    EXPECT_EQ(ReadFileBytes(Dir + "/out.vrk").size(), 10u);  // magic, width and height
    EXPECT_EQ(MunkWindow(screen), "");
}

INSTANTIATE_TEST_SUITE_P(Breaks, PictureWindowBreak, testing::ValuesIn(BreakCases),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
