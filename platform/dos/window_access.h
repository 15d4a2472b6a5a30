// Byte access to the 64 KiB video memory window at segment A000h. The start-up points FS at
// that segment and only the window code touches FS, so a store or load is one instruction
// with an FS override. The offset goes in a 32-bit register, zero-extended, which real mode
// takes as long as it stays below 10000h.
#pragma once

#include <cstdint>

inline void SysStoreWindowByte(uint16_t offset, uint8_t value) {
    asm volatile("movb %b1, %%fs:(%0)" : : "r"(uint32_t(offset)), "q"(value));
}

inline uint8_t SysLoadWindowByte(uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%fs:(%1), %b0" : "=q"(value) : "r"(uint32_t(offset)));
    return value;
}
