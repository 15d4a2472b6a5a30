// The emulated VESA card of the host build: its video memory, its mode and its DAC, kept
// where the display can read them. The video BIOS, the window function, the window and the
// DAC ports of platform.h act on this record.
#pragma once

#include <cstdint>

constexpr uint32_t CardMemoryBytes = 1u << 24;  // every address a bank byte and offset form
constexpr uint16_t CardTextMode = 0x03;

struct EmulatedCard {
    uint8_t* Memory;          // CardMemoryBytes, zeroed, mapped on first touch
    uint16_t Mode;            // CardTextMode or the VBE mode number last set
    uint16_t Width;           // of the graphics mode; 0 in text mode
    uint16_t Height;
    uint16_t ScanLineBytes;   // logical scan line of the graphics mode
    uint8_t Bank;             // window position in 64 KiB units
    uint8_t Dac[768];         // 6-bit levels, red, green, blue per entry
    uint16_t DacWriteIndex;   // next DAC byte the data port writes (entry * 3 + component)
};

extern EmulatedCard Card;

// The card's storage; mapped on first use and kept for the life of the process.
uint8_t* CardMemory();
