// The emulated VESA card that the host, the page and the Windows build share: its video
// memory, its mode and its DAC, kept where whoever shows its screen can read them. The video
// BIOS, the window function, the window and the DAC ports of platform.h act on this record
// (card.cpp); card_screen.cpp reads the screen. The card knows no platform: it takes what it
// needs from the three sides below, and each platform that runs it supplies them.
//
// What the card gives:
//   Card              its state: mode, scan line, window, DAC, the canvas on show
//   ResetCard         the card as a process start finds it, its memory kept made
//   CardFaults        misbehaviour that test code may ask of the card
//   ShownCanvas       the part of the card's memory that holds the picture
//   ReadCardCanvas    that part through the DAC, as 8-bit RGBA
//
// What the platform gives it, in a card_memory.cpp of its own (with platform.h's
// SysShowCanvas, which records the canvas in Card):
//   CardMemory        the card's 16 MiB, made on first use
//   ClearCardMemory   every byte of it zero again
//   ZeroCardBytes     a range of it zero again
//   HaltCard          stop the program for a call no card could answer
//
// What whoever shows the card's screen gives it:
//   CardModeChanged   the card entered a graphics mode or went back to text mode; the one
//                     who shows it reads Card and ReadCardCanvas from then on, when it likes
#pragma once

#include <cstdint>
#include <vector>

#include "video/dac_level.h"
#include "video/vbe.h"

constexpr uint32_t CardMemoryBytes = 1u << 24;  // every address a bank byte and offset form
constexpr uint32_t CardBankBytes = WindowBytes;
constexpr uint16_t CardBankCount = CardMemoryBytes / CardBankBytes;
constexpr uint16_t CardTextMode = 0x03;
constexpr uint16_t CardDacBytes = DacBytes;
static_assert(CardBankCount == 256, "a bank byte selects every bank of the card");

struct EmulatedCard {
    uint8_t* Memory;  // CardMemoryBytes, zeroed, mapped on first touch
    uint16_t Mode;    // CardTextMode or the VBE mode number last set
    uint16_t Width;   // of the graphics mode; 0 in text mode
    uint16_t Height;
    uint16_t ScanLineBytes;     // logical scan line of the graphics mode
    uint8_t Bank;               // window position in 64 KiB units
    uint8_t Dac[CardDacBytes];  // 6-bit levels, red, green, blue per entry
    uint16_t DacWriteIndex;     // next DAC byte the data port writes (entry * 3 + component)
    uint32_t WindowCalls;       // calls of the window function since the start
    uint16_t BanksReached;      // one past the highest bank the window was at since a clear
    // The part of video memory from address 0 that holds the program's picture, as
    // SysShowCanvas last gave it; the mode's page until then.
    uint16_t CanvasWidth;
    uint16_t CanvasHeight;
};

extern EmulatedCard Card;

// The card's storage; made on first use and kept for the life of the process.
uint8_t* CardMemory();
void ClearCardMemory();
void ZeroCardBytes(uint8_t* start, uint32_t count);
[[noreturn]] void HaltCard(const char* message);

// Text mode, no faults, the window unset and every byte of memory zero, for code that runs
// the converter more than once in one process.
void ResetCard();

// Ways the card can fail, as cards in the field do. Only test code sets them; the card starts
// with none, and nothing on the command line or in the environment reaches this record.
struct CardMisbehaviour {
    bool NoVbe;                  // the BIOS lacks VBE: every 4Fxxh call leaves AX as it was
    bool WrongSignature;         // the controller information does not start with "VESA"
    uint16_t ModeQueryStatus;    // when non-zero, the status of every mode query (4F01h)
    bool ModeSetFails;           // 4F02h answers 014Fh and leaves the card as it is
    bool ScanLineSetFails;       // 4F06h BL=0 answers 024Fh
    uint16_t ScanLineShortfall;  // 4F06h BL=0 grants this many bytes fewer than asked for
};

extern CardMisbehaviour CardFaults;

// ---- The screen ------------------------------------------------------------------------

constexpr uint8_t RgbaBytes = 4;

struct CanvasSize {
    uint16_t Width;  // both 0 when there is nothing to show
    uint16_t Height;
};

// The canvas as SysShowCanvas gave it (the mode's page until then), cut to the scan line and
// the card's memory.
CanvasSize ShownCanvas();
// ShownCanvas() pixels, row after row, red, green, blue, alpha 255.
CanvasSize ReadCardCanvas(std::vector<uint8_t>& pixels);

// ---- What whoever shows the screen defines ---------------------------------------------

// Called by the card after every mode set, graphics or text (Card.Mode tells which).
void CardModeChanged();
