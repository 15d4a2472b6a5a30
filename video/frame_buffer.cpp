// The video state, bank selection and the screen clear.
#include "video/frame_buffer.h"

#include "video/vbe.h"

VideoState Video = {};

PixelPlace PixelAddress(uint16_t x, uint16_t y) {
    uint32_t address = uint32_t(y) * Video.ScanLineBytes + x + Video.PageBase;
    return {uint8_t(address >> BankShift), uint16_t(address)};
}

void SetBank(uint8_t bank) {
    Video.CurrentBank = bank;
    SysCallWindow(Video.WinFuncPtr, WindowASetPosition, bank);
}

// Every bank of the page is selected afresh, whatever CurrentBank holds, so the clear does
// not depend on the window being where the cache says.
void ClearScreen(uint8_t colour) {
    uint32_t left = Video.ScreenBytes;
    uint8_t bank = uint8_t(Video.PageBase >> BankShift);
    uint16_t offset = uint16_t(Video.PageBase);
    while (left > 0) {
        SetBank(bank);
        uint32_t room = WindowBytes - offset;
        uint32_t count = left < room ? left : room;
        SysFillWindow(offset, count, colour);
        left -= count;
        offset = 0;
        ++bank;
    }
}
