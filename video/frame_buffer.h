// The screen as the rest of the converter sees it: a 256-colour VESA page in banked video
// memory, reached through one 64 KiB window.
//   SetBank        move the window to a bank
//   PutPixel       store one pixel (inline)
//   GetPixel       load one pixel (inline)
//   PutSpan        store a stretch of a row from a buffer
//   GetSpan        load a stretch of a row into a buffer
//   ReadSpan       a stretch of a row where it can be read: in the window, or in a buffer
//   ClearScreen    set the whole page to one colour
//   LoadPalette    send 768 DAC levels to the card
//   TextMode       back to 80x25 text
//   ChooseDisplayMode  the VBE mode and size class for a canvas height
//   SetVesaMode    check the card and set a VBE mode, or refuse
//   FitCanvas      make the canvas fit the mode's scan line and the card's memory, or refuse
//   OpenCanvas     set a VBE mode and fit the canvas to it, handing back any refusal
#pragma once

#include <cstdint>

#include "common/refusal.h"
#include "platform/platform.h"
#include "window_access.h"

struct VideoState {
    uint32_t XResolution;
    uint32_t YResolution;
    uint32_t PageBase;  // 24-bit linear offset of the page; 0 in the converter
    uint8_t CurrentBank;
    FarPointer WinFuncPtr;
    uint16_t ScanLineBytes;
    uint32_t ScreenBytes;  // ScanLineBytes * YResolution
    uint8_t ControllerInfo[512];
    uint8_t ModeInfo[256];
};

extern VideoState Video;

void SetBank(uint8_t bank);

// A stretch is count pixels from (x, y) on in rising columns, the columns wrapping at 16
// bits: exactly the pixels, and the window moves, of PutPixel or GetPixel called for
// (x, y), (x + 1, y), ... one at a time. Each piece that lies in one bank costs one bank
// check and one block move of the window.
//
// StretchPixels is the stretch the walks over the canvas move at once: long enough that a
// bank check and a block move come rarely, short enough that their buffers fit MUNK.COM's
// one segment.
constexpr uint16_t StretchPixels = 1024;
// The one buffer such stretches are held in: the row the decoder paints, and the rows that
// the walks for the unused colour and for the encoder read, which never run at once. A
// machine word stored at its last pixel stays inside it.
extern uint8_t StretchBuffer[StretchPixels + sizeof(uintptr_t)];
void PutSpan(uint16_t x, uint16_t y, uint16_t count, const uint8_t* pixels);
void GetSpan(uint16_t x, uint16_t y, uint16_t count, uint8_t* pixels);
// The pixels of a stretch of at most StretchPixels, at the window's own place when the
// stretch lies in one bank and the platform reaches the window there, else copied into
// buffer. They stay valid until the next access to the screen.
const uint8_t* ReadSpan(uint16_t x, uint16_t y, uint16_t count, uint8_t* buffer);

void ClearScreen(uint8_t colour);
void LoadPalette(const uint8_t* palette);  // 768 bytes
void TextMode();
// Sets State's VesaMode and SizeClass; a height of 0 leaves both as they are.
void ChooseDisplayMode(uint16_t height);
void SetVesaMode(uint16_t mode);
void FitCanvas(uint16_t width, uint16_t height);
// What SetVesaMode and FitCanvas do in turn, for a caller that takes their refusal itself:
// NoRefusal once the canvas fits, else the refusal, the card in text mode when it is the
// canvas that does not fit.
HeldRefusal OpenCanvas(uint16_t mode, uint16_t width, uint16_t height);

// The address is y * ScanLineBytes + x + PageBase in 32 bits; bits 16-23 select the bank.
inline void PutPixel(uint16_t x, uint16_t y, uint8_t colour) {
    uint32_t address = uint32_t(y) * Video.ScanLineBytes + x + Video.PageBase;
    uint8_t bank = uint8_t(address >> 16);
    if (bank != Video.CurrentBank) SetBank(bank);
    SysStoreWindowByte(uint16_t(address), colour);
}

inline uint8_t GetPixel(uint16_t x, uint16_t y) {
    uint32_t address = uint32_t(y) * Video.ScanLineBytes + x + Video.PageBase;
    uint8_t bank = uint8_t(address >> 16);
    if (bank != Video.CurrentBank) SetBank(bank);
    return SysLoadWindowByte(uint16_t(address));
}
