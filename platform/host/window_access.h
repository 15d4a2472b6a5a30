// Byte access to the 64 KiB video memory window of the emulated card. The window function
// points HostWindow at the selected bank of the card's 16 MiB, so a store or load is a plain
// memory access: every bank byte and 16-bit offset lands inside that storage.
#pragma once

#include <cstdint>

extern uint8_t* HostWindow;

inline void SysStoreWindowByte(uint16_t offset, uint8_t value) { HostWindow[offset] = value; }
inline uint8_t SysLoadWindowByte(uint16_t offset) { return HostWindow[offset]; }
