// The banked frame buffer on the emulated card: addressing, pixel round trips, bank
// switching, the screen clear and the palette.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/card/card.h"
#include "tests/support/card_faults.h"
#include "video/frame_buffer.h"
#include "video/inspection.h"

namespace {

// Checks the drawing routines against the raw memory of the emulated card. A coordinate becomes a
// linear address, which splits into a bank and an offset; the window is moved only when the bank
// differs from the cached Video.CurrentBank, and Card.WindowCalls shows how often that happened.
// Span and clear operations are held to the same memory, call counts and final bank. Video and
// Card are both global, so the tests that draw start from FreshCard and set a mode before touching
// pixels.
class FrameBuffer : public testing::Test {
   protected:
    void SetUp() override { FreshCard(); }
};

struct AddressCase {
    const char* Name;
    uint16_t ScanLineBytes;
    uint32_t PageBase;
    uint16_t X, Y;
    uint8_t Bank;
    uint16_t Offset;
};

// The address is PageBase + Y * ScanLineBytes + X, cut to 24 bits; the bank is its bits 16 to 23
// and the offset its low 16 bits. For HighBank, 13000 * 1280 = 16640000 = 253 * 65536 + 59392. For
// FarCornerWrapsAt24Bits, 65535 * 1280 + 65535 = 83950335, which less 5 * 16777216 leaves 64255 in
// bank 0.
const AddressCase AddressCases[] = {
    {"Origin", 640, 0, 0, 0, 0, 0},
    {"LastByteOfBank0", 640, 0, 255, 102, 0, 65535},
    {"CarryIntoBank", 640, 0, 256, 102, 1, 0},
    {"RowStartInBank1", 640, 0, 0, 103, 1, 384},
    {"RowEndInBank1", 640, 0, 639, 102, 1, 383},
    {"Wide1023x63", 1024, 0, 1023, 63, 0, 65535},
    {"Wide0x64", 1024, 0, 0, 64, 1, 0},
    {"LastRowOf1280", 1280, 0, 0, 1023, 19, 64256},
    {"HighBank", 1280, 0, 0, 13000, 253, 59392},
    {"FarCornerWrapsAt24Bits", 1280, 0, 65535, 65535, 0, 64255},
    {"PageBaseAdds", 640, 0x10000, 0, 0, 1, 0},
    {"PageBaseCarries", 640, 0xFFFF, 65535, 0, 1, 65534},
};

class Addressing : public testing::TestWithParam<AddressCase> {};

TEST_P(Addressing, GivesBankAndOffset) {
    const AddressCase& test = GetParam();
    // This fixture sets up no card, so clearing Video is what removes the values an earlier test
    // left there.
    Video = {};
    Video.ScanLineBytes = test.ScanLineBytes;
    Video.PageBase = test.PageBase;
    PixelPlace place = PixelAddress(test.X, test.Y);
    EXPECT_EQ(place.Bank, test.Bank);
    EXPECT_EQ(place.Offset, test.Offset);
}

INSTANTIATE_TEST_SUITE_P(Coordinates, Addressing, testing::ValuesIn(AddressCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FrameBuffer, PixelsRoundTripAndLandAtTheirLinearAddress) {
    SetVesaMode(0x101);
    struct Spot {
        uint16_t X, Y;
        uint8_t Colour;
        uint32_t Address;  // y * 640 + x
    };
    const Spot spots[] = {
        {0, 0, 1, 0},          {255, 102, 2, 65535},  {256, 102, 3, 65536},
        {639, 479, 4, 307199}, {100, 300, 5, 192100}, {0, 479, 255, 306560},
    };
    // All spots are written before the first is read, so a pixel that landed on another spot's
    // byte shows up, and the reads have to move the window again.
    for (const Spot& spot : spots) PutPixel(spot.X, spot.Y, spot.Colour);
    for (const Spot& spot : spots) {
        EXPECT_EQ(GetPixel(spot.X, spot.Y), spot.Colour) << spot.X << "," << spot.Y;
        // GetPixel alone would also agree if reading and writing shared the same wrong address;
        // the raw byte rules that out.
        EXPECT_EQ(CardByte(spot.Address), spot.Colour) << spot.X << "," << spot.Y;
    }
}

TEST_F(FrameBuffer, CoordinatesPastTheScanLineAliasTheFollowingLines) {
    SetVesaMode(0x101);
    PutPixel(0, 1, 7);
    PutPixel(640, 0, 9);  // same byte as (0, 1)
    EXPECT_EQ(GetPixel(0, 1), 9);
    PutPixel(10, 7, 20);
    EXPECT_EQ(GetPixel(1290, 5), 20);  // 5 * 640 + 1290 = 7 * 640 + 10
    PutPixel(1290, 5, 21);
    EXPECT_EQ(GetPixel(10, 7), 21);
    EXPECT_EQ(CardByte(7 * 640 + 10), 21);
}

TEST_F(FrameBuffer, BelowTheLastRowLandsInMemoryAfterThePage) {
    SetVesaMode(0x101);
    // Rows are not clipped: 480 * 640 + 3 = 307203 is the fourth byte after the visible page.
    PutPixel(3, 480, 44);
    EXPECT_EQ(CardByte(307200 + 3), 44);
    EXPECT_EQ(GetPixel(3, 480), 44);
}

struct WalkCase {
    const char* Name;
    uint16_t Mode, Width, Height;
    uint32_t PutSwitches;  // banks entered after bank 0
    uint32_t GetSwitches;  // the read walk starts back at bank 0
};

// Reading needs one switch more than writing because the write walk ends in the last bank. In mode
// 105h, 786432 / 65536 = 12 banks take 11 switches after bank 0, and the read walk adds the step
// from bank 11 back to 0.
const WalkCase WalkCases[] = {
    {"Mode100", 0x100, 640, 400, 3, 4},      // 256000 bytes, banks 0-3
    {"Mode101", 0x101, 640, 480, 4, 5},      // 307200 bytes, banks 0-4
    {"Mode105", 0x105, 1024, 768, 11, 12},   // 786432 bytes, banks 0-11 exactly
    {"Mode107", 0x107, 1280, 1024, 19, 20},  // 1310720 bytes, banks 0-19 exactly
};

class LinearWalk : public testing::TestWithParam<WalkCase> {
   protected:
    void SetUp() override { FreshCard(); }
};

TEST_P(LinearWalk, SwitchesBankOncePer64KiB) {
    const WalkCase& test = GetParam();
    SetVesaMode(test.Mode);
    // Taken after the mode set, so window calls made during setup do not count.
    uint32_t before = Card.WindowCalls;
    for (uint16_t y = 0; y < test.Height; ++y) {
        for (uint16_t x = 0; x < test.Width; ++x) PutPixel(x, y, uint8_t(x ^ y));
    }
    EXPECT_EQ(Card.WindowCalls - before, test.PutSwitches);

    before = Card.WindowCalls;
    // Mismatches are summed and checked once, since an expectation per pixel would run over a
    // million times in mode 107h.
    uint32_t mismatches = 0;
    for (uint16_t y = 0; y < test.Height; ++y) {
        for (uint16_t x = 0; x < test.Width; ++x) mismatches += GetPixel(x, y) != uint8_t(x ^ y);
    }
    EXPECT_EQ(Card.WindowCalls - before, test.GetSwitches);
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, LinearWalk, testing::ValuesIn(WalkCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Stretches against single pixels: each span operation must leave the card's memory, the
// window calls and the cached bank exactly as the pixel-by-pixel walk does.
struct SpanCase {
    const char* Name;
    uint16_t ScanLineBytes;
    uint32_t PageBase;
    uint16_t X, Y, Count;
};

// The edge cases pin down when the window moves. A stretch that ends at offset FFFFh must not
// enter the next bank, as the pixel walk does not. In ColumnsWrap the column wraps but the row
// stays: 7 * 640 + 65535 = 70015 in bank 1 is followed by 7 * 640 = 4480 in bank 0. BankByteWraps
// starts at 16776680, 536 bytes before the end of the 24-bit range. Empty must touch nothing and
// make no call.
const SpanCase SpanCases[] = {
    {"WithinOneBank", 640, 0, 10, 3, 600},
    {"EndsAtOffsetFFFF", 640, 0, 0, 102, 256},      // 102 * 640 + 255 = 65535
    {"StartsAtOffset0", 640, 0, 256, 102, 300},     // 102 * 640 + 256 = 65536
    {"CrossesBankEdge", 640, 0, 200, 102, 100},     // banks 0 and 1
    {"PastTheScanLine", 640, 0, 700, 5, 2000},      // lands on the following scan lines
    {"OverSeveralBanks", 1280, 0, 5, 40, 65535},    // banks 0 to 2
    {"ColumnsWrap", 640, 0, 65500, 7, 100},         // columns 65500-65535, then 0-63
    {"BankByteWraps", 1280, 0, 1000, 13106, 3000},  // from bank 255 on into bank 0
    {"PageBaseMidBank", 640, 0x18000, 100, 50, 5000},
    {"Empty", 640, 0, 255, 102, 0},
};

// Found by GoogleTest through the argument's type; without it a failure would print the raw bytes
// of the struct.
void PrintTo(const SpanCase& test, std::ostream* out) { *out << test.Name; }

class Span : public testing::TestWithParam<SpanCase> {
   protected:
    void SetUp() override {
        FreshCard();
        SetVesaMode(0x101);
        // These come after SetVesaMode, which fills the same fields itself. Only the values used
        // for addressing change; the card's own scan line stays as the mode set it.
        Video.ScanLineBytes = GetParam().ScanLineBytes;
        Video.PageBase = GetParam().PageBase;
    }

    // Memory in a pattern of its own, the window back at bank 0 and the cache agreeing.
    static void Restart() {
        // i * 13 repeats every 256 bytes, so without the bank number added, the same offset in two
        // neighbouring banks would hold equal values and a write or read in the wrong bank could
        // pass unnoticed.
        for (uint32_t i = 0; i < CardMemoryBytes; ++i) Card.Memory[i] = uint8_t(i * 13 + (i >> 16));
        SetBank(0);
    }

    // What a walk did: the card's memory, the window calls it made and the bank it left.
    struct Outcome {
        std::vector<uint8_t> Memory;
        uint32_t WindowCalls;
        uint8_t Bank;
    };

    template <typename Walk>
    static Outcome Run(Walk walk) {
        Restart();
        // Counted only after Restart, whose own SetBank may call the window function.
        uint32_t before = Card.WindowCalls;
        walk();
        return {std::vector<uint8_t>(Card.Memory, Card.Memory + CardMemoryBytes),
                Card.WindowCalls - before, Video.CurrentBank};
    }

    static void ExpectSame(const Outcome& pixels, const Outcome& span) {
        EXPECT_EQ(span.WindowCalls, pixels.WindowCalls);
        EXPECT_EQ(span.Bank, pixels.Bank);
        // This reads the live card and not an outcome, so the span walk must be the last one run
        // before this call.
        EXPECT_EQ(Card.Bank, pixels.Bank);
        // Compared as a truth value, because EXPECT_EQ would try to print the vectors, 16 MiB
        // each.
        EXPECT_TRUE(span.Memory == pixels.Memory) << "the card's memory differs";
    }
};

TEST_P(Span, PutGivesWhatPutPixelGives) {
    const SpanCase& test = GetParam();
    std::vector<uint8_t> stretch(test.Count);
    // The factor 7 is odd, so the low byte repeats only after 256 steps and a stretch copied from
    // a shifted position differs.
    for (size_t i = 0; i < stretch.size(); ++i) stretch[i] = uint8_t(i * 7 + 3);
    Outcome pixels = Run([&] {
        // The cast to 16 bits below wraps the column while the row stays: 65500 + 36 gives column
        // 0 of the same row.
        for (uint32_t i = 0; i < test.Count; ++i)
            PutPixel(uint16_t(test.X + i), test.Y, stretch[i]);
    });
    Outcome span = Run([&] { PutSpan(test.X, test.Y, test.Count, stretch.data()); });
    ExpectSame(pixels, span);
}

TEST_P(Span, GetGivesWhatGetPixelGives) {
    const SpanCase& test = GetParam();
    constexpr uint8_t Guard = 0xE7;
    std::vector<uint8_t> byPixel(test.Count);
    Outcome pixels = Run([&] {
        for (uint32_t i = 0; i < test.Count; ++i)
            byPixel[i] = GetPixel(uint16_t(test.X + i), test.Y);
    });
    // One byte longer than the stretch, so that a read running over its end changes the guard. It
    // is removed again before the comparison, where the lengths must match.
    std::vector<uint8_t> bySpan(test.Count + 1u, Guard);
    Outcome span = Run([&] { GetSpan(test.X, test.Y, test.Count, bySpan.data()); });
    ExpectSame(pixels, span);
    EXPECT_EQ(bySpan.back(), Guard) << "a byte past the stretch was written";
    bySpan.pop_back();
    EXPECT_TRUE(bySpan == byPixel) << "the stretch read differs";
}

INSTANTIATE_TEST_SUITE_P(Stretches, Span, testing::ValuesIn(SpanCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct ClearCase {
    const char* Name;
    uint16_t Mode;
    uint32_t PageBase;
    uint32_t ScreenBytes;
    uint32_t WindowCalls;  // one per bank touched
    uint8_t LastBank;
};

// The number of calls shows whether the clear stops at the right bank. Mode 105h fills 12 * 65536
// bytes exactly, so it takes 12 calls and ends in bank 11; a call for bank 12 would be one too
// many. With the page at 18000h the first bank is 1, and banks 1 to 6 make 6 calls.
const ClearCase ClearCases[] = {
    {"Mode101", 0x101, 0, 307200, 5, 4},  // banks 0-3 whole, 45056 bytes of bank 4
    {"Mode100", 0x100, 0, 256000, 4, 3},  // banks 0-2 whole, 59392 bytes of bank 3
    {"Mode105", 0x105, 0, 786432, 12, 11},
    // 32768 bytes of bank 1, banks 2-5 whole, 12288 bytes of bank 6
    {"PageInMidBank", 0x101, 0x18000, 307200, 6, 6},  // banks 0-11 whole, nothing of bank 12
};

class Clear : public testing::TestWithParam<ClearCase> {
   protected:
    void SetUp() override { FreshCard(); }
};

TEST_P(Clear, SetsExactlyTheScreenBytes) {
    const ClearCase& test = GetParam();
    constexpr uint8_t Marker = 0xA5;
    constexpr uint8_t Colour = 0x3C;
    constexpr uint32_t Beyond = 2 * 65536;
    SetVesaMode(test.Mode);
    ASSERT_EQ(Video.ScreenBytes, test.ScreenBytes);
    // Changed after the mode set, which puts the page base back to 0.
    Video.PageBase = test.PageBase;
    const uint32_t end = test.PageBase + test.ScreenBytes;
    // The marker also covers two banks past the screen, so a clear that runs on for a whole bank
    // is still seen.
    memset(Card.Memory, Marker, end + Beyond);
    uint32_t before = Card.WindowCalls;

    ClearScreen(Colour);

    EXPECT_EQ(Card.WindowCalls - before, test.WindowCalls);
    EXPECT_EQ(Video.CurrentBank, test.LastBank);
    uint32_t touchedBefore = 0;
    for (uint32_t i = 0; i < test.PageBase; ++i) touchedBefore += Card.Memory[i] != Marker;
    EXPECT_EQ(touchedBefore, 0u);
    uint32_t wrongInside = 0;
    for (uint32_t i = test.PageBase; i < end; ++i) wrongInside += Card.Memory[i] != Colour;
    EXPECT_EQ(wrongInside, 0u);
    uint32_t touchedBeyond = 0;
    for (uint32_t i = end; i < end + Beyond; ++i) touchedBeyond += Card.Memory[i] != Marker;
    EXPECT_EQ(touchedBeyond, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Clear, testing::ValuesIn(ClearCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FrameBuffer, ClearSelectsEveryBankEvenWhenTheCacheAgrees) {
    SetVesaMode(0x101);
    memset(Card.Memory, 0xEE, 65536);
    // A clear that trusted the cache would skip the call for bank 0 and fill bank 2 instead,
    // leaving the EEh bytes in bank 0.
    SysCallWindow(Video.WinFuncPtr, 0, 2);  // the window is elsewhere; CurrentBank says 0
    ClearScreen(0);
    EXPECT_EQ(CardByte(0), 0);
    EXPECT_EQ(CardByte(65535), 0);
}

TEST_F(FrameBuffer, PaletteGoesToTheDacFromIndexZero) {
    uint8_t palette[768];
    // Values stay below 64 because the DAC keeps six bits; larger ones would not compare equal
    // afterwards.
    for (uint16_t i = 0; i < 768; ++i) palette[i] = uint8_t(i % 64);
    // If the load did not set the index itself, its first byte would go to 17 * 3 = 51.
    SysPortWrite(0x3C8, 17);  // a write index left elsewhere by someone
    memset(Card.Dac, 0xFF, sizeof Card.Dac);

    LoadPalette(palette);

    EXPECT_EQ(0, memcmp(Card.Dac, palette, sizeof palette));
    EXPECT_EQ(Card.DacWriteIndex, 0);  // exactly 768 bytes: the index came round to 0
}

TEST_F(FrameBuffer, TextModeTakesTheCardBackToText) {
    SetVesaMode(0x105);
    TextMode();
    EXPECT_EQ(Card.Mode, CardTextMode);
    EXPECT_EQ(Card.Width, 0);
}

}  // namespace
