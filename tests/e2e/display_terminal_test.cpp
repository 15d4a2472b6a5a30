// The picture in the terminal: munk in a tmux pane draws the canvas on the alternate screen
// of its controlling terminal while it waits for Enter, with a caption line under it, echoes
// nothing over it, and gives the terminal back, with the report on the main screen after the
// user's earlier lines, however it ends (Escape as Ctrl-C).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "tests/e2e/display_session.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_munk.h"
#include "tests/support/transcripts.h"

namespace {

constexpr uint16_t PictureWidth = 640;
constexpr uint16_t PictureHeight = 400;
// Red on the left half, blue on the right, in the true colours the pane records.
constexpr const char* LeftColour = "2;255;0;0";
constexpr const char* RightColour = "2;0;0;255";
constexpr const char* Report = "Picture width: 640   Picture height: 400";
// No window, and colours as a true-colour terminal has them.
constexpr const char* TerminalOnly = "-u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor";

std::string MakeDir() {
    std::string dir = TempDir();
    Bytes pixels(size_t(PictureWidth) * PictureHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % PictureWidth < PictureWidth / 2 ? 1 : 2;
    Bytes palette(768, 0);
    palette[3] = 255;      // colour 1 red
    palette[6 + 2] = 255;  // colour 2 blue
    WriteFileBytes(dir + "/in.pcx", MakePicturePcx(pixels, PictureWidth, PictureHeight, palette));
    return dir;
}

class TerminalPicture : public testing::Test {
   protected:
    void SetUp() override {
#ifndef MUNK_BUILT_WITH_TERMINAL_PICTURE
        GTEST_SKIP() << "munk is built without chafa";
#endif
        std::string missing = ToolMissing({"tmux"});
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        Dir = MakeDir();
    }

    bool PictureShown(const TerminalSession& pane) const {
        std::string screen = pane.ColouredScreen();
        return pane.AlternateScreen() && screen.find(LeftColour) != std::string::npos &&
               screen.find(RightColour) != std::string::npos;
    }

    std::string Dir;
};

TEST_F(TerminalPicture, DrawnOnAlternateScreenThenReportOnMainScreen) {
    TerminalSession pane(Dir, TerminalOnly, "c in.pcx out.vrk");
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] { return PictureShown(pane); })) << pane.ColouredScreen();
    EXPECT_FALSE(pane.CursorShown());
    EXPECT_FALSE(pane.Ended());
    // Under the picture, the one caption line: the last line of the picture's rows holds
    // colour, the next one the caption and nothing else.
    std::string shown = pane.Screen();
    size_t caption = shown.find("\nmunk: in.pcx 640×400 · Enter: convert · Ctrl-C: cancel\n");
    EXPECT_NE(caption, std::string::npos) << shown;
    EXPECT_EQ(shown.find("munk:"), caption + 1) << shown;

    // An arrow key's sequence begins with an Escape byte; it ends nothing.
    pane.Keys("Up");
    pane.Keys("xyz");
    pane.Keys("Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();

    std::string screen = pane.Screen();
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TERMINAL-SAME"), std::string::npos) << screen;
    EXPECT_FALSE(pane.AlternateScreen());
    EXPECT_TRUE(pane.CursorShown());
    // The lines from before the picture stay, and the report follows them.
    size_t before = screen.find("BEFORE-MUNK");
    size_t banner = screen.find("Shows you the picture before converting...");
    size_t report = screen.find(Report);
    ASSERT_NE(report, std::string::npos) << screen;
    EXPECT_LT(before, banner);
    EXPECT_LT(banner, report);
    // What was typed at the wait was not echoed over the picture, nor later.
    std::string raw = pane.RawOutput();
    EXPECT_EQ(raw.find("xyz"), std::string::npos);
    EXPECT_EQ(screen.find("xyz"), std::string::npos) << screen;

    size_t entered = raw.find("\x1b[?1049h");
    size_t left = raw.find("\x1b[?1049l");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(entered, left);
    EXPECT_LT(left, raw.find(Report));
    EXPECT_EQ(raw.find("\x1b[?1049h", entered + 1), std::string::npos) << "entered twice";
}

// A terminal made narrower than the left half of the picture while munk waits gets the
// picture drawn again to its new size, so both halves show.
TEST_F(TerminalPicture, RedrawnToNewSizeWhileWaiting) {
    TerminalSession pane(Dir, TerminalOnly, "c in.pcx out.vrk");
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] { return PictureShown(pane); })) << pane.ColouredScreen();
    pane.Run("resize-window -x 30 -y 12");
    ASSERT_EQ(pane.Flag("pane_width"), "30");
    EXPECT_TRUE(WaitUntil([&] { return PictureShown(pane); })) << pane.ColouredScreen();
    // The caption is cut to the narrower terminal, one column short of its edge, so that it
    // neither wraps nor scrolls the picture away.
    EXPECT_TRUE(WaitUntil([&] {
        return pane.Screen().find("\nmunk: in.pcx 640×400 · Enter:\n") != std::string::npos;
    })) << pane.Screen();
    EXPECT_EQ(pane.Screen().find("convert"), std::string::npos) << pane.Screen();
    pane.Keys("Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
}

// Where the terminal's entry in chafa's database has pixel graphics, the picture is sent in
// them.
struct GraphicsCase {
    const char* Name;
    const char* Terminal;
    const char* Begins;  // the start of the image in the terminal's protocol
};

void PrintTo(const GraphicsCase& row, std::ostream* out) { *out << row.Name; }

const GraphicsCase GraphicsCases[] = {
    {"Kitty", "TERM=xterm-kitty", "\x1b_Ga=T,f=32,"},
    {"Sixel", "TERM=mlterm", "\x1bP0;1;0q"},
};

class TerminalPictureGraphics : public TerminalPicture,
                                public testing::WithParamInterface<GraphicsCase> {};

TEST_P(TerminalPictureGraphics, SentInTheTerminalsProtocol) {
    std::string environment = std::string("-u DISPLAY -u WAYLAND_DISPLAY ") + GetParam().Terminal;
    TerminalSession pane(Dir, environment, "c in.pcx out.vrk");
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] {
        return pane.RawOutput().find(GetParam().Begins) != std::string::npos;
    })) << pane.RawOutput().substr(0, 400);
    EXPECT_TRUE(pane.AlternateScreen());
    pane.Keys("Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
    EXPECT_FALSE(pane.AlternateScreen());
}

INSTANTIATE_TEST_SUITE_P(Protocols, TerminalPictureGraphics, testing::ValuesIn(GraphicsCases),
                         [](const testing::TestParamInfo<GraphicsCase>& info) {
                             return std::string(info.param.Name);
                         });

// However munk ends while the picture is shown, the main screen, the cursor and the
// terminal settings come back.
enum class Ending { CtrlC, Escape, Terminated, Enter };

struct EndingCase {
    const char* Name;
    Ending How;
    const char* Prelude;  // shell commands before munk
    const char* Status;
    const char* Shown;  // on the main screen afterwards
};

void PrintTo(const EndingCase& row, std::ostream* out) { *out << row.Name; }

const EndingCase EndingCases[] = {
    {"CtrlC", Ending::CtrlC, "", "EXIT=255", "^C"},
    {"Escape", Ending::Escape, "", "EXIT=255", "^C"},
    {"Terminated", Ending::Terminated, "", "EXIT=143", "BEFORE-MUNK"},
    // The palette written after the wait goes past a file size limit of 512 bytes.
    {"WriteFailsInGraphicsMode", Ending::Enter, "ulimit -f 1; trap '' XFSZ;", "EXIT=101",
     "Runtime error 101 at "},
};

class TerminalPictureEnding : public TerminalPicture,
                              public testing::WithParamInterface<EndingCase> {};

TEST_P(TerminalPictureEnding, GivesTerminalBack) {
    const EndingCase& ending = GetParam();
    TerminalSession pane(Dir, TerminalOnly, "c in.pcx out.vrk", "", ending.Prelude);
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] { return PictureShown(pane); })) << pane.ColouredScreen();

    if (ending.How == Ending::CtrlC) {
        pane.Keys("C-c");
    } else if (ending.How == Ending::Escape) {
        pane.Keys("Escape");
    } else if (ending.How == Ending::Enter) {
        pane.Keys("Enter");
    } else {
        pid_t munk = pane.MunkProcess();
        ASSERT_GT(munk, 0);
        kill(munk, SIGTERM);
    }
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();

    std::string screen = pane.Screen();
    EXPECT_NE(screen.find(ending.Status), std::string::npos) << screen;
    EXPECT_NE(screen.find(ending.Shown), std::string::npos) << screen;
    EXPECT_NE(screen.find("TERMINAL-SAME"), std::string::npos) << screen;
    EXPECT_FALSE(pane.AlternateScreen());
    EXPECT_TRUE(pane.CursorShown());
    EXPECT_EQ(screen.find("Picture width"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalPictureEnding, testing::ValuesIn(EndingCases),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.Name);
                         });

// A display server that cannot be reached leaves the terminal picture as the choice.
TEST_F(TerminalPicture, UnreachableDisplayServerFallsBackToTerminal) {
    TerminalSession pane(Dir, "-u WAYLAND_DISPLAY DISPLAY=:4077 COLORTERM=truecolor",
                         "c in.pcx out.vrk");
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] { return PictureShown(pane); })) << pane.ColouredScreen();
    pane.Keys("Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
}

// Standard output redirected to a file: the picture is drawn on the terminal all the same,
// and the file holds the transcript and nothing else.
TEST_F(TerminalPicture, OutputToFileLeavesPictureOnTerminal) {
    TerminalSession pane(Dir, TerminalOnly, "c in.pcx out.vrk", "> report.txt");
    pane.Start();
    ASSERT_TRUE(WaitUntil([&] { return PictureShown(pane); })) << pane.ColouredScreen();
    pane.Keys("Enter");
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();
    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
    EXPECT_FALSE(pane.AlternateScreen());
    EXPECT_TRUE(pane.CursorShown());

    Bytes report = ReadFileBytes(Dir + "/report.txt");
    size_t pcxLength = ReadFileBytes(Dir + "/in.pcx").size();
    size_t vorkLength = ReadFileBytes(Dir + "/out.vrk").size();
    EXPECT_EQ(std::string(report.begin(), report.end()),
              Banner + ReportText(PictureWidth, PictureHeight, 0, pcxLength, vorkLength) + Closing);
    EXPECT_EQ(pane.RawOutput().find("Picture width"), std::string::npos);
}

// Unless standard input is the terminal, and the terminal moves its cursor and is the
// process's controlling terminal, nothing is drawn there and no control sequence reaches the
// terminal. Where standard input is the terminal, one line says why and what to press, on
// the controlling terminal, or on standard error without one; the transcript on standard
// output is the same in every case.
struct RedirectCase {
    const char* Name;
    const char* Environment;
    const char* Redirection;
    const char* Prelude;
    const char* Hint;  // "" for none
};

void PrintTo(const RedirectCase& row, std::ostream* out) { *out << row.Name; }

const RedirectCase RedirectCases[] = {
    {"InputFromFile", TerminalOnly, "< /dev/null", "", ""},
    {"DumbTerminal", "-u DISPLAY -u WAYLAND_DISPLAY TERM=dumb", "", "",
     "munk: no preview (no display and TERM=dumb); press Enter to convert in.pcx, Ctrl-C to "
     "cancel"},
    // A session of its own: the pane is still standard input, but no controlling terminal.
    {"NoControllingTerminal", TerminalOnly, "", "setsid -w",
     "munk: no preview (no display and no controlling terminal); press Enter to convert "
     "in.pcx, Ctrl-C to cancel"},
};

class TerminalPictureRedirected : public TerminalPicture,
                                  public testing::WithParamInterface<RedirectCase> {};

TEST_P(TerminalPictureRedirected, ShowsNothingAndSaysWhy) {
#ifndef MUNK_BUILT_WITH_WINDOW
    GTEST_SKIP() << "munk is built without SDL2, whose absence the hint names otherwise";
#endif
    const RedirectCase& test = GetParam();
    TerminalSession pane(Dir, test.Environment, "c in.pcx out.vrk",
                         std::string(test.Redirection) + " > report.txt", test.Prelude);
    pane.Start();
    if (*test.Hint != '\0') {
        ASSERT_TRUE(WaitUntil([&] {
            return pane.JoinedScreen().find(test.Hint) != std::string::npos;
        })) << pane.Screen();
        EXPECT_FALSE(pane.Ended());
    }
    pane.Keys("Enter");  // for the wait, when input is the terminal
    ASSERT_TRUE(WaitUntil([&] { return pane.Ended(); })) << pane.Screen();

    EXPECT_NE(pane.Screen().find("EXIT=0"), std::string::npos) << pane.Screen();
    std::string raw = pane.RawOutput();
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
    if (*test.Hint != '\0') {
        size_t hint = raw.find(std::string(test.Hint) + "\r\n");
        EXPECT_NE(hint, std::string::npos) << raw;
        EXPECT_EQ(raw.find("no preview", hint + std::strlen(test.Hint)), std::string::npos)
            << "hinted twice: " << raw;
    } else {
        EXPECT_EQ(raw.find("no preview"), std::string::npos) << raw;
    }
    Bytes report = ReadFileBytes(Dir + "/report.txt");
    size_t pcxLength = ReadFileBytes(Dir + "/in.pcx").size();
    size_t vorkLength = ReadFileBytes(Dir + "/out.vrk").size();
    EXPECT_EQ(std::string(report.begin(), report.end()),
              Banner + ReportText(PictureWidth, PictureHeight, 0, pcxLength, vorkLength) + Closing);
}

INSTANTIATE_TEST_SUITE_P(Redirections, TerminalPictureRedirected, testing::ValuesIn(RedirectCases),
                         [](const testing::TestParamInfo<RedirectCase>& info) {
                             return std::string(info.param.Name);
                         });

// A terminal that claims the largest size there is, 65535 x 65535 cells: the picture drawn
// stays of a size a screen can show, munk converts, and the terminal comes back.
TEST_F(TerminalPicture, HugeTerminalGetsBoundedPicture) {
    PtyOptions options;
    options.Dir = Dir;
    options.Columns = 65535;
    options.Rows = 65535;
    options.Environment = {"DISPLAY", "WAYLAND_DISPLAY", "TERM=xterm-256color",
                           "COLORTERM=truecolor", "ASAN_OPTIONS=detect_leaks=0"};
    PtySession session;
    ASSERT_TRUE(StartPty(session, {"c", "in.pcx", "out.vrk"}, options));
    ASSERT_TRUE(ReadUntil(session, LeftColour, 0, 60000)) << session.Output.size();
    size_t picture = session.Output.find("\x1b[?1049h");
    ASSERT_NE(picture, std::string::npos);
    SendKeys(session, "\r");
    EXPECT_EQ(WaitForExit(session, 60000), 0) << session.Output.substr(0, 2000);

    size_t left = session.Output.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(session.Output.find("\x1b[?25h", picture), std::string::npos);
    EXPECT_NE(session.Output.find(Report, left), std::string::npos);
    EXPECT_TRUE(TerminalLocalFlags(session) & ECHO);
    EXPECT_TRUE(TerminalLocalFlags(session) & ICANON);
    // A picture of at most 512 x 256 cells, each a colour pair and a symbol of a few bytes.
    EXPECT_LT(left - picture, 8u << 20);
    // Far from the gigabytes a picture of the claimed size takes.
    EXPECT_LT(session.PeakKilobytes, 512 << 10);
}

}  // namespace
