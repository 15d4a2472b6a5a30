// Little helpers on bytes that every part shares: the little-endian 16-bit words of the
// VBE blocks, the PCX header and the VORK file, and the length of a text.
//   LittleWord     the word whose low byte is at bytes[0]
//   PutLittleWord  store a word there, low byte first
//   TextLength     the bytes of a text before its NUL (the system's texts are short)
#pragma once

#include <cstdint>

constexpr uint16_t LittleWord(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

constexpr void PutLittleWord(uint8_t* bytes, uint16_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

constexpr uint16_t TextLength(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}
