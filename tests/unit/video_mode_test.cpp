// VESA mode setup and the canvas fit on the emulated card, with the card misbehaving as
// cards in the field do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/card/card.h"
#include "platform/host/host.h"
#include "tests/support/card_faults.h"
#include "video/frame_buffer.h"
#include "video/inspection.h"

namespace {

// Runs mode setup and canvas fitting on the emulated card, first with a card that behaves and then
// with faults switched on. SetVesaMode queries a mode, sets it and fills Video; FitCanvas then
// lengthens the scan line if the canvas is wider, or refuses a canvas the memory cannot hold. Each
// refusal is tested in two forms: one prints a line and ends the process, the other comes back
// from OpenCanvas as a HeldRefusal. Faults live in the global CardFaults and must be set before
// the call they should disturb.
struct ModeCase {
    const char* Name;
    uint16_t Mode;
    uint32_t XResolution, YResolution;
    uint32_t ScreenBytes;
    uint16_t PageCount;  // 16384 KiB div (ScreenBytes div 1000)
};

// Both divisions of the page count drop their remainder. For mode 107h, 1310720 div 1000 = 1310
// and 16384 div 1310 = 12; for mode 101h, 307200 div 1000 = 307 and 16384 div 307 = 53.
const ModeCase ModeCases[] = {
    {"Mode100", 0x100, 640, 400, 256000, 64},    {"Mode101", 0x101, 640, 480, 307200, 53},
    {"Mode103", 0x103, 800, 600, 480000, 34},    {"Mode105", 0x105, 1024, 768, 786432, 20},
    {"Mode107", 0x107, 1280, 1024, 1310720, 12},
};

class ModeSet : public testing::TestWithParam<ModeCase> {
   protected:
    void SetUp() override { FreshCard(); }
};

TEST_P(ModeSet, FillsTheVideoStateAndSetsTheCard) {
    const ModeCase& test = GetParam();
    SetVesaMode(test.Mode);
    EXPECT_EQ(Video.XResolution, test.XResolution);
    EXPECT_EQ(Video.YResolution, test.YResolution);
    EXPECT_EQ(Video.ScanLineBytes, test.XResolution);
    EXPECT_EQ(Video.ScreenBytes, test.ScreenBytes);
    EXPECT_EQ(CountPages(), test.PageCount);
    EXPECT_EQ(Video.PageBase, 0u);
    EXPECT_EQ(Video.CurrentBank, 0);
    EXPECT_EQ(Card.Mode, test.Mode);
    EXPECT_EQ(Card.Bank, 0);
    // The window function taken from the mode information is the card's: a wrong one
    // stops the process.
    SetBank(5);
    EXPECT_EQ(Card.Bank, 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeSet, testing::ValuesIn(ModeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class VesaSetup : public testing::Test {
   protected:
    void SetUp() override { FreshCard(); }
};

TEST_F(VesaSetup, StatusFF4FCountsAsSuccess) {
    // The low byte 4Fh says the call was answered. A high byte of FFh passes, while 01h, 02h and
    // 03h are refused in the cases further down.
    CardFaults.ModeQueryStatus = 0xFF4F;
    SetVesaMode(0x101);
    EXPECT_EQ(Card.Mode, 0x101);
    EXPECT_EQ(Video.ScreenBytes, 307200u);
}

TEST_F(VesaSetup, ModeSetLeavesCurrentBankAtTheWindowsBankZero) {
    SetVesaMode(0x101);
    ClearScreen(0);  // leaves the window and CurrentBank at bank 4
    ASSERT_EQ(Video.CurrentBank, 4);
    SetVesaMode(0x100);
    EXPECT_EQ(Video.CurrentBank, 0);
    EXPECT_EQ(Card.Bank, 0);
    // If CurrentBank still said 4 while the window was back at bank 0, no switch would be made and
    // the pixel would land at byte 256.
    PutPixel(0, 410, 77);  // 410 * 640 = 262400: bank 4, offset 256
    EXPECT_EQ(CardByte(262400), 77);
    EXPECT_EQ(CardByte(256), 0);
}

TEST_F(VesaSetup, ModeSetClearsTheCardsMemory) {
    SetVesaMode(0x101);
    CardByte(12345) = 9;
    // The last byte is marked as well, since the mode set clears all 16 MiB and not just the
    // visible page.
    CardByte(CardMemoryBytes - 1) = 9;
    SetVesaMode(0x101);
    EXPECT_EQ(CardByte(12345), 0);
    EXPECT_EQ(CardByte(CardMemoryBytes - 1), 0);
}

struct RefusalCase {
    const char* Name;
    CardMisbehaviour Faults;
    uint16_t Mode;
    const char* Line;
    int ExitCode;
};

const CardMisbehaviour NoFaults = {};

// The pointer to member lets one helper raise whichever flag the caller names, with the other
// faults left off.
CardMisbehaviour Fault(bool CardMisbehaviour::*flag) {
    CardMisbehaviour faults = {};
    faults.*flag = true;
    return faults;
}

CardMisbehaviour QueryStatus(uint16_t status) {
    CardMisbehaviour faults = {};
    faults.ModeQueryStatus = status;
    return faults;
}

CardMisbehaviour ShortScanLine(uint16_t shortfall) {
    CardMisbehaviour faults = {};
    faults.ScanLineShortfall = shortfall;
    return faults;
}

// These and the table below are set up in the order they stand in the file, so they must stay
// above the table that copies them.
const CardMisbehaviour NoVbe = Fault(&CardMisbehaviour::NoVbe);
const CardMisbehaviour WrongSignature = Fault(&CardMisbehaviour::WrongSignature);
const CardMisbehaviour SetFails = Fault(&CardMisbehaviour::ModeSetFails);

// The low byte of the status is judged first: 0112h counts as no VESA BIOS although its high byte
// is 01h. With 4Fh there, 01h means an unsupported mode and other failures print the whole status
// in decimal, 024Fh being 2 * 256 + 79 = 591. The exit code is 2 for no VESA BIOS, 3 for an
// unsupported mode and 4 for the rest.
const RefusalCase RefusalCases[] = {
    {"NoVbe", NoVbe, 0x101, "This is not a Vesa bios compliant display\n", 2},
    {"WrongSignature", WrongSignature, 0x101, "This is not a Vesa bios compliant display\n", 2},
    {"QueryLowByteNot4F", QueryStatus(0x0112), 0x101, "This is not a Vesa bios compliant display\n",
     2},
    {"QueryWithoutVbe", QueryStatus(0x4F01), 0x101, "This is not a Vesa bios compliant display\n",
     2},
    {"Mode107Missing", QueryStatus(0x014F), 0x107,
     "Vesa mode:263 is not supported by this display\n", 3},
    {"ModeZero", NoFaults, 0, "Vesa mode:0 is not supported by this display\n", 3},
    {"ModeNotOnCard", NoFaults, 0x102, "Vesa mode:258 is not supported by this display\n", 3},
    {"Status024F", QueryStatus(0x024F), 0x101, "Unknown VESA function result:591\n", 4},
    {"Status034F", QueryStatus(0x034F), 0x100, "Unknown VESA function result:847\n", 4},
    {"ModeSetFails", SetFails, 0x101, "Couldn't initialize VESA Mode 257\n", 4},
    {"ModeSetFails107", SetFails, 0x107, "Couldn't initialize VESA Mode 263\n", 4},
};

class ModeRefusal : public testing::TestWithParam<RefusalCase> {
   protected:
    void SetUp() override { FreshCard(); }
};

TEST_P(ModeRefusal, PrintsItsLineAndExits) {
    const RefusalCase& test = GetParam();
    // FreshCard has already run in SetUp, so the faults act on a card in its starting state.
    CardFaults = test.Faults;
    EXPECT_CONSOLE_EXIT(SetVesaMode(test.Mode), test.Line, test.ExitCode);
}

INSTANTIATE_TEST_SUITE_P(Cards, ModeRefusal, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// DescribeRefusal leaves out the line end that the printing form writes, so it is added here to
// compare with the same table. With no refusal the result is just the line end.
std::string LineOf(const HeldRefusal& held) {
    char line[80];
    DescribeRefusal(held, line, sizeof line);
    return std::string(line) + "\n";
}

// The same refusals, handed back by OpenCanvas with the line the ending form prints; the
// test process goes on.
class HeldModeRefusal : public ModeRefusal {};

TEST_P(HeldModeRefusal, ComesBackWithItsLine) {
    const RefusalCase& test = GetParam();
    CardFaults = test.Faults;
    // A canvas of 320 by 200 fits each mode that can be set here, so a refusal can only come from
    // the mode setup.
    const HeldRefusal held = OpenCanvas(test.Mode, 320, 200);
    ASSERT_NE(held.Reason, Refusal::None);
    EXPECT_EQ(LineOf(held), test.Line);
}

INSTANTIATE_TEST_SUITE_P(Cards, HeldModeRefusal, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(VesaSetup, OpenCanvasSetsTheModeAndFitsTheCanvas) {
    // Mode 100h is 640 pixels wide, so the canvas of 1024 needs a longer scan line, and both the
    // card and Video must end up with it.
    const HeldRefusal held = OpenCanvas(0x100, 1024, 400);
    EXPECT_EQ(held.Reason, Refusal::None);
    EXPECT_EQ(LineOf(held), "\n");
    EXPECT_EQ(Card.Mode, 0x100);
    EXPECT_EQ(Video.ScanLineBytes, 1024);
    EXPECT_EQ(Card.ScanLineBytes, 1024);
}

TEST_F(VesaSetup, DescribedRefusalIsCutToItsBuffer) {
    // Twelve bytes hold eleven characters and the closing zero, which cuts the mode number 263
    // after its first digit.
    char line[12];
    DescribeRefusal({Refusal::ModeUnsupported, true, 263}, line, sizeof line);
    EXPECT_STREQ(line, "Vesa mode:2");
}

TEST_F(VesaSetup, RefusalsComeBeforeAnyModeSet) {
    CardFaults.ModeQueryStatus = 0x024F;
    EXPECT_EXIT(
        {
            RouteConsoleToStderr();
            HostExitHook = [](uint8_t code) {
                // Exit code 99 marks a card already out of text mode when the refusal ends the
                // process; the test expects the refusal's own code 4.
                if (Card.Mode != CardTextMode) _exit(99);
                _exit(code);
            };
            SetVesaMode(0x101);
        },
        testing::ExitedWithCode(4), "");
}

// The fit procedure.

class CanvasFit : public testing::Test {
   protected:
    void SetUp() override { FreshCard(); }
};

TEST_F(CanvasFit, WideCanvasGetsItsOwnScanLineAndIsHeldIntact) {
    SetVesaMode(0x100);
    FitCanvas(1024, 400);
    EXPECT_EQ(Video.ScanLineBytes, 1024);
    EXPECT_EQ(Video.ScreenBytes, 1024u * 400);
    EXPECT_EQ(Card.ScanLineBytes, 1024);  // the display shows what the card holds
    ClearScreen(0);
    // x * 7 repeats every 256 columns in its low byte; adding x >> 8 keeps columns 256 apart from
    // looking alike.
    auto pattern = [](uint16_t x, uint16_t y) { return uint8_t(x * 7 + y * 13 + (x >> 8)); };
    for (uint16_t y = 0; y < 400; ++y) {
        for (uint16_t x = 0; x < 1024; ++x) PutPixel(x, y, pattern(x, y));
    }
    uint32_t wrong = 0;
    uint32_t misplaced = 0;
    for (uint16_t y = 0; y < 400; ++y) {
        for (uint16_t x = 0; x < 1024; ++x) {
            wrong += GetPixel(x, y) != pattern(x, y);
            // Reading the raw byte at y * 1024 + x proves the row length, which a matching
            // PutPixel and GetPixel would not.
            misplaced += CardByte(uint32_t(y) * 1024 + x) != pattern(x, y);
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(misplaced, 0u);
}

TEST_F(CanvasFit, CanvasThatFitsTheModeIsLeftAlone) {
    SetVesaMode(0x101);
    CardFaults.ScanLineSetFails = true;  // any call of the scan-line set would refuse
    uint32_t windowCalls = Card.WindowCalls;
    FitCanvas(640, 480);
    FitCanvas(320, 200);
    // The height is measured against the card's memory and not against the 480 visible rows.
    FitCanvas(640, 26214);  // 640 * 26214 = 16776960, just inside 16 MiB
    EXPECT_EQ(Video.ScanLineBytes, 640);
    EXPECT_EQ(Video.ScreenBytes, 307200u);
    EXPECT_EQ(Card.ScanLineBytes, 640);
    EXPECT_EQ(Card.WindowCalls, windowCalls);
}

TEST_F(CanvasFit, CanvasFillingAll16MiBFitsUpToTheLastByte) {
    SetVesaMode(0x100);
    FitCanvas(1024, 16384);  // 1024 * 16384 = 16 MiB exactly
    ASSERT_EQ(Video.ScanLineBytes, 1024);
    // 16383 * 1024 + 1023 = 16777215, the last byte there is.
    PutPixel(1023, 16383, 0x5A);
    EXPECT_EQ(CardByte(CardMemoryBytes - 1), 0x5A);
    EXPECT_EQ(GetPixel(1023, 16383), 0x5A);
}

struct TooLargeCase {
    const char* Name;
    CardMisbehaviour Faults;
    uint16_t Mode;
    uint16_t Width, Height;
};

// One row decides the first case: 13107 * 1280 = 16776960 bytes still fit in 16777216, 13108 *
// 1280 do not. In the last two the memory would suffice for 1024 * 400 bytes, but the card refuses
// the longer scan line or grants less than was asked.
const TooLargeCase TooLargeCases[] = {
    {"TallerThanMemory", NoFaults, 0x107, 1280, 13108},         // 16778240 bytes
    {"WiderThanMemoryAllows", NoFaults, 0x100, 65535, 400},     // 4F06h cannot grant it
    {"WideAndTallerThanMemory", NoFaults, 0x100, 1024, 16385},  // 16778240 bytes
    {"ScanLineSetFails", Fault(&CardMisbehaviour::ScanLineSetFails), 0x100, 1024, 400},
    {"ScanLineGrantedShort", ShortScanLine(8), 0x100, 1024, 400},
};

class CanvasTooLarge : public testing::TestWithParam<TooLargeCase> {
   protected:
    void SetUp() override { FreshCard(); }
};

// The exit hook reports the card's mode after the line, so the test sees text mode set
// before the process ends.
TEST_P(CanvasTooLarge, IsRefusedInTextMode) {
    const TooLargeCase& test = GetParam();
    // The mode is set while the card still behaves, so the fault can only strike in the fit.
    SetVesaMode(test.Mode);
    CardFaults = test.Faults;
    EXPECT_CONSOLE_EXIT(
        {
            HostExitHook = [](uint8_t code) {
                const char* mode = Card.Mode == CardTextMode ? "text\n" : "graphics\n";
                if (write(STDERR_FILENO, mode, strlen(mode)) < 0) _exit(98);
                _exit(code);
            };
            FitCanvas(test.Width, test.Height);
        },
        "The picture is too large for this display!\ntext\n", 4);
}

INSTANTIATE_TEST_SUITE_P(Canvases, CanvasTooLarge, testing::ValuesIn(TooLargeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(CanvasTooLarge, IsHandedBackInTextMode) {
    const TooLargeCase& test = GetParam();
    // Here the fault is already on during the mode set, and still the refusal must be the one for
    // the canvas, with the card taken back to text mode.
    CardFaults = test.Faults;
    const HeldRefusal held = OpenCanvas(test.Mode, test.Width, test.Height);
    EXPECT_EQ(LineOf(held), "The picture is too large for this display!\n");
    EXPECT_EQ(Card.Mode, CardTextMode);
}

}  // namespace
