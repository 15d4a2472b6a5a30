// Byte access to the 64 KiB video memory window of the emulated card. The window function
// points HostWindow at the selected bank of the card's 16 MiB, so a store or load is a plain
// memory access: every bank byte and 16-bit offset lands inside that storage.
#pragma once

#include <cstdint>

// A byte of video memory has a type of its own, not a character type, so that the compiler
// knows a store into the window changes no other variable (the video state above all) and
// keeps the walk's state in registers across pixels.
enum class WindowByte : uint8_t {};

extern WindowByte* HostWindow;

inline void SysStoreWindowByte(uint16_t offset, uint8_t value) {
    HostWindow[offset] = WindowByte(value);
}
inline uint8_t SysLoadWindowByte(uint16_t offset) { return uint8_t(HostWindow[offset]); }
