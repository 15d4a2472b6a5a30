// The emulated card answers as a VBE 2.0 BIOS and a VGA DAC do, status words included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/card/card.h"
#include "platform/card/window_access.h"
#include "platform/platform.h"
#include "tests/support/card_faults.h"

namespace {

// Sends BIOS calls, window calls and DAC port writes to the emulated card, then compares the
// answered registers, the blocks it filled and its stored state with fixed values. Call wraps one
// BIOS call, and Word reads 16-bit fields out of the blocks. The card and its faults are global,
// so FreshCard runs before each test, and a test that needs a graphics mode sets it first.
class EmulatedVbe : public testing::Test {
   protected:
    void SetUp() override { FreshCard(); }

    // SysVideoBios answers in the same registers it was given, so the returned copy holds the
    // status in AX and any results in BX, CX and DX.
    static VideoRegisters Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                               void* buffer = nullptr) {
        VideoRegisters registers = {ax, bx, cx, 0};
        SysVideoBios(registers, buffer);
        return registers;
    }

    // Low byte first, as the BIOS blocks store words: bytes 00h, 02h give 0200h.
    static uint16_t Word(const uint8_t* block, unsigned offset) {
        return uint16_t(block[offset] | block[offset + 1] << 8);
    }
};

TEST_F(EmulatedVbe, ControllerInformationIsVesa20With16MiB) {
    uint8_t block[512];
    // The fill makes a field the card leaves unwritten read as CCCCh instead of a plausible zero.
    memset(block, 0xCC, sizeof block);
    EXPECT_EQ(Call(0x4F00, 0, 0, block).AX, 0x004F);
    EXPECT_EQ(0, memcmp(block, "VESA", 4));
    EXPECT_EQ(Word(block, 0x04), 0x0200);
    // Memory is counted in 64 KiB blocks: 256 * 65536 = 16777216 bytes.
    EXPECT_EQ(Word(block, 0x12), 256);
}

TEST_F(EmulatedVbe, ModeInformationOfEachMode) {
    struct Row {
        uint16_t Mode, Width, Height;
    };
    const Row rows[] = {{0x100, 640, 400},
                        {0x101, 640, 480},
                        {0x103, 800, 600},
                        {0x105, 1024, 768},
                        {0x107, 1280, 1024}};
    for (const Row& row : rows) {
        uint8_t block[256] = {};
        EXPECT_EQ(Call(0x4F01, 0, row.Mode, block).AX, 0x004F) << row.Mode;
        EXPECT_EQ(Word(block, 0x04), 64) << row.Mode;  // granularity, KiB
        EXPECT_NE(Word(block, 0x0C) | Word(block, 0x0E), 0) << row.Mode;
        EXPECT_EQ(Word(block, 0x10), row.Width) << row.Mode;  // bytes per scan line
        EXPECT_EQ(Word(block, 0x12), row.Width) << row.Mode;
        EXPECT_EQ(Word(block, 0x14), row.Height) << row.Mode;
        EXPECT_EQ(block[0x19], 8) << row.Mode;
    }
}

TEST_F(EmulatedVbe, OtherModeNumbersAreNotSupported) {
    // 4101h and 8101h are mode 101h with bit 14 or bit 15 set; the card refuses them too, with 01h
    // in the high byte of AX.
    for (uint16_t mode : {0x0000, 0x0013, 0x0102, 0x0104, 0x0106, 0x4101, 0x8101, 0xFFFF}) {
        uint8_t block[256] = {};
        EXPECT_EQ(Call(0x4F01, 0, mode, block).AX, 0x014F) << mode;
        EXPECT_EQ(Call(0x4F02, mode).AX, 0x014F) << mode;
        EXPECT_EQ(Card.Mode, CardTextMode) << mode;
    }
}

TEST_F(EmulatedVbe, ScanLineGetAndSet) {
    ASSERT_EQ(Call(0x4F02, 0x100).AX, 0x004F);
    VideoRegisters get = Call(0x4F06, 1);
    EXPECT_EQ(get.AX, 0x004F);
    EXPECT_EQ(get.BX, 640);
    EXPECT_EQ(get.CX, 640);
    EXPECT_EQ(get.DX, 26214);  // 16777216 div 640

    // 400 rows of 41943 bytes fit in 16 MiB (16777200); of 41944 they do not (16777600).
    VideoRegisters set = Call(0x4F06, 0, 41943);
    EXPECT_EQ(set.AX, 0x004F);
    EXPECT_EQ(set.BX, 41943);
    EXPECT_EQ(set.CX, 41943);
    EXPECT_EQ(set.DX, 400);
    // The refused set must leave the 41943 granted before in force, which the next line checks.
    EXPECT_EQ(Call(0x4F06, 0, 41944).AX, 0x024F);
    EXPECT_EQ(Card.ScanLineBytes, 41943);
    EXPECT_EQ(Call(0x4F06, 0, 1000).BX, 1000);
    EXPECT_EQ(Call(0x4F06, 1).BX, 1000);
}

TEST_F(EmulatedVbe, WindowReachesEveryByteOfTheMemory) {
    uint8_t block[256];
    ASSERT_EQ(Call(0x4F01, 0, 0x107, block).AX, 0x004F);
    ASSERT_EQ(Call(0x4F02, 0x107).AX, 0x004F);
    FarPointer window = {Word(block, 0x0C), Word(block, 0x0E)};
    // Bank 255 with offset 65535 is 255 * 65536 + 65535 = 16777215, the last byte of the memory.
    SysCallWindow(window, 0, 255);
    SysStoreWindowByte(65535, 0x11);
    SysCallWindow(window, 0, 3);
    SysStoreWindowByte(5, 0x22);
    EXPECT_EQ(CardByte(CardMemoryBytes - 1), 0x11);
    EXPECT_EQ(CardByte(3 * 65536 + 5), 0x22);
    EXPECT_EQ(SysLoadWindowByte(5), 0x22);
    // Six bytes from 65530 end exactly at the window's edge, so the first byte of bank 4 must stay
    // 0.
    SysFillWindow(65530, 6, 0x33);
    EXPECT_EQ(CardByte(3 * 65536 + 65530), 0x33);
    EXPECT_EQ(CardByte(3 * 65536 + 65535), 0x33);
    EXPECT_EQ(CardByte(4 * 65536), 0);
}

TEST_F(EmulatedVbe, DacKeepsSixBitsAndWrapsAfterTheLastEntry) {
    // Entry 255 covers bytes 765 to 767, so the fourth value lands in byte 0. Only the low six
    // bits are kept: 41h becomes 01h.
    SysPortWrite(0x3C8, 255);
    for (uint8_t value : {0x41, 0x82, 0xFF, 0x04}) SysPortWrite(0x3C9, value);
    EXPECT_EQ(Card.Dac[765], 0x01);
    EXPECT_EQ(Card.Dac[766], 0x02);
    EXPECT_EQ(Card.Dac[767], 0x3F);
    EXPECT_EQ(Card.Dac[0], 0x04);
    SysPortWrite(0x3C8, 1);
    SysPortWrite(0x3C9, 9);
    EXPECT_EQ(Card.Dac[3], 9);
}

TEST_F(EmulatedVbe, WithoutVbeTheCallsComeBackUnchanged) {
    // Without VBE nothing touches AX, so its low byte is 00h or 02h here and not the 4Fh of a VBE
    // answer.
    CardFaults.NoVbe = true;
    uint8_t block[512] = {};
    EXPECT_EQ(Call(0x4F00, 0, 0, block).AX, 0x4F00);
    EXPECT_EQ(Call(0x4F02, 0x101).AX, 0x4F02);
    EXPECT_EQ(Card.Mode, CardTextMode);
}

}  // namespace
