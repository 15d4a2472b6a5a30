// What video/ knows of the VESA BIOS Extensions and the VGA: function numbers, status
// words, the fields it reads from the VBE blocks, the window and the DAC ports. Only the
// video subsystem includes this; everyone else sees the screen through frame_buffer.h.
//   ReadVbeWord   a little-endian 16-bit field of a VBE block
#pragma once

#include <cstdint>

// Video BIOS functions, in AX.
constexpr uint16_t BiosTextMode = 0x0003;  // AH=00h set mode, AL=03h 80x25 colour text
constexpr uint16_t VbeControllerInfo = 0x4F00;
constexpr uint16_t VbeModeInfo = 0x4F01;
constexpr uint16_t VbeSetMode = 0x4F02;
constexpr uint16_t VbeScanLine = 0x4F06;
constexpr uint16_t ScanLineSetPixels = 0;  // BL of VbeScanLine
constexpr uint16_t ScanLineGet = 1;

// A status is the AX a VBE call returns: low byte 4Fh when the function exists, high byte 0
// on success, 1 on failure.
constexpr uint8_t VbeSupported = 0x4F;
constexpr uint16_t VbeSuccess = 0x004F;
constexpr uint16_t VbeFailed = 0x014F;
constexpr uint16_t VbeSuccessFF = 0xFF4F;  // some BIOSes answer a good mode query with this

// Controller information (4F00h).
constexpr uint8_t ControllerSignature = 0x00;
constexpr uint8_t ControllerTotalMemory = 0x12;  // 64 KiB blocks
constexpr char VbeSignature[] = {'V', 'E', 'S', 'A'};

// Mode information (4F01h).
constexpr uint8_t ModeWinFuncPtr = 0x0C;  // offset, then segment
constexpr uint8_t ModeXResolution = 0x12;
constexpr uint8_t ModeYResolution = 0x14;

// The window function: BH=00h set position, BL=00h window A; DX is the position in banks.
constexpr uint16_t WindowASetPosition = 0x0000;

constexpr uint32_t WindowBytes = 1u << 16;
constexpr uint8_t BankShift = 16;
static_assert(WindowBytes == 1u << BankShift, "a bank is one window");

constexpr uint16_t DacIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint16_t DacBytes = 768;  // 256 entries of red, green, blue

inline uint16_t ReadVbeWord(const uint8_t* block, uint8_t offset) {
    return uint16_t(block[offset] | block[offset + 1] << 8);
}
