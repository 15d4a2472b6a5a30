// The video state, bank selection, stretches of pixels and the screen clear.
#include "video/frame_buffer.h"

#include "video/inspection.h"
#include "video/vbe.h"

VideoState Video = {};
uint8_t StretchBuffer[StretchPixels + sizeof(uintptr_t)];

PixelPlace PixelAddress(uint16_t x, uint16_t y) {
    uint32_t address = uint32_t(y) * Video.ScanLineBytes + x + Video.PageBase;
    return {uint8_t(address >> BankShift), uint16_t(address)};
}

void SetBank(uint8_t bank) {
    Video.CurrentBank = bank;
    SysCallWindow(Video.WinFuncPtr, WindowASetPosition, bank);
}

namespace {

constexpr uint32_t ColumnCount = 1u << 16;  // the columns a 16-bit x reaches before it wraps

// Cuts the stretch where its columns wrap and where it crosses into another bank, and hands
// each piece, with the window on its bank, to move(offset, length, done), done being the
// pixels of the stretch before the piece. The address of a piece's first pixel is worked
// out as PutPixel works it out, so every pixel lands where PutPixel puts it.
template <typename Move>
void WalkStretch(uint16_t x, uint16_t y, uint16_t count, Move move) {
    uint32_t done = 0;
    while (done < count) {
        uint16_t column = uint16_t(x + done);
        uint32_t address = uint32_t(y) * Video.ScanLineBytes + column + Video.PageBase;
        uint8_t bank = uint8_t(address >> BankShift);
        uint16_t offset = uint16_t(address);
        uint32_t length = count - done;
        if (length > WindowBytes - offset) length = WindowBytes - offset;
        if (length > ColumnCount - column) length = ColumnCount - column;
        if (bank != Video.CurrentBank) SetBank(bank);
        move(offset, length, done);
        done += length;
    }
}

}  // namespace

void PutSpan(uint16_t x, uint16_t y, uint16_t count, const uint8_t* pixels) {
    WalkStretch(x, y, count, [pixels](uint16_t offset, uint32_t length, uint32_t done) {
        SysCopyToWindow(offset, length, pixels + done);
    });
}

void GetSpan(uint16_t x, uint16_t y, uint16_t count, uint8_t* pixels) {
    WalkStretch(x, y, count, [pixels](uint16_t offset, uint32_t length, uint32_t done) {
        SysCopyFromWindow(offset, length, pixels + done);
    });
}

// A stretch in one bank, whose columns do not wrap, is one piece: its place is the window's.
const uint8_t* ReadSpan(uint16_t x, uint16_t y, uint16_t count, uint8_t* buffer) {
    const PixelPlace place = PixelAddress(x, y);
    if (uint32_t(place.Offset) + count > WindowBytes || uint32_t(x) + count > ColumnCount) {
        GetSpan(x, y, count, buffer);
        return buffer;
    }
    if (place.Bank != Video.CurrentBank) SetBank(place.Bank);
    uint8_t* const pixels = SysWindowPlace(place.Offset, buffer);
    SysCopyFromWindow(place.Offset, count, pixels);
    return pixels;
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
