// The VESA BIOS Extensions and the VGA as this system knows them: the 256-colour modes,
// function numbers, status words, the fields of the VBE blocks, the window and the DAC
// ports. video/ asks the card with them, and each platform's card or display answers or
// follows with the same ones; everyone else sees the screen through frame_buffer.h.
//   FindVesaMode        the row of VesaModes for a mode number
//   ModePlaceForHeight  the place in VesaModes of the mode a canvas of some height is shown in
//   ModeHolding         the lowest mode that holds a whole picture
//   ReadVbeWord         a little-endian 16-bit field of a VBE block
#pragma once

#include <cstdint>

#include "common/bytes.h"

// The 256-colour modes with the resolutions VBE fixes for their numbers, smallest first.
struct VesaMode {
    uint16_t Number;
    uint16_t Width;
    uint16_t Height;
};

constexpr VesaMode VesaModes[] = {
    {0x100, 640, 400},  {0x101, 640, 480},   {0x103, 800, 600},
    {0x105, 1024, 768}, {0x107, 1280, 1024},
};
constexpr uint8_t VesaModeCount = sizeof VesaModes / sizeof VesaModes[0];
constexpr VesaMode LargestVesaMode = VesaModes[VesaModeCount - 1];

// nullptr for a number that is none of VesaModes.
constexpr const VesaMode* FindVesaMode(uint16_t number) {
    for (const VesaMode& mode : VesaModes) {
        if (mode.Number == number) return &mode;
    }
    return nullptr;
}

// The lowest mode at least as high as the canvas, else the highest: the canvas's rows are
// seen whole up to the highest mode, and a canvas wider than its mode widens the scan line.
constexpr uint8_t ModePlaceForHeight(uint16_t height) {
    for (uint8_t place = 0; place < VesaModeCount; ++place) {
        if (height <= VesaModes[place].Height) return place;
    }
    return VesaModeCount - 1;
}

// The lowest mode as wide and as high as the picture, else the highest.
constexpr const VesaMode& ModeHolding(uint16_t width, uint16_t height) {
    for (const VesaMode& mode : VesaModes) {
        if (width <= mode.Width && height <= mode.Height) return mode;
    }
    return LargestVesaMode;
}

// Video BIOS functions, in AX.
constexpr uint16_t BiosTextMode = 0x0003;  // AH=00h set mode, AL=03h 80x25 colour text
constexpr uint16_t VbeControllerInfo = 0x4F00;
constexpr uint16_t VbeModeInfo = 0x4F01;
constexpr uint16_t VbeSetMode = 0x4F02;
constexpr uint16_t VbeScanLine = 0x4F06;
constexpr uint8_t ScanLineSetPixels = 0;  // BL of VbeScanLine
constexpr uint8_t ScanLineGet = 1;

// A status is the AX a VBE call returns: low byte 4Fh when the function exists, high byte 0
// on success, 1 on failure, 2 when the function does not work in the current mode.
constexpr uint8_t VbeSupported = 0x4F;  // also AH of every VBE function
constexpr uint16_t VbeSuccess = 0x004F;
constexpr uint16_t VbeFailed = 0x014F;
constexpr uint16_t VbeNotInThisMode = 0x024F;
constexpr uint16_t VbeSuccessFF = 0xFF4F;  // some BIOSes answer a good mode query with this

// Controller information (4F00h).
constexpr uint16_t ControllerInfoBytes = 512;
constexpr uint8_t ControllerSignature = 0x00;
constexpr uint8_t ControllerVersion = 0x04;
constexpr uint8_t ControllerTotalMemory = 0x12;  // 64 KiB blocks
constexpr char VbeSignature[] = {'V', 'E', 'S', 'A'};

// Mode information (4F01h).
constexpr uint16_t ModeInfoBytes = 256;
constexpr uint8_t ModeAttributes = 0x00;
constexpr uint8_t ModeWinAAttributes = 0x02;
constexpr uint8_t ModeWinGranularity = 0x04;
constexpr uint8_t ModeWinSize = 0x06;
constexpr uint8_t ModeWinASegment = 0x08;
constexpr uint8_t ModeWinFuncPtr = 0x0C;  // offset, then segment
constexpr uint8_t ModeBytesPerScanLine = 0x10;
constexpr uint8_t ModeXResolution = 0x12;
constexpr uint8_t ModeYResolution = 0x14;
constexpr uint8_t ModeXCharSize = 0x16;
constexpr uint8_t ModeYCharSize = 0x17;
constexpr uint8_t ModeNumberOfPlanes = 0x18;
constexpr uint8_t ModeBitsPerPixel = 0x19;
constexpr uint8_t ModeNumberOfBanks = 0x1A;
constexpr uint8_t ModeMemoryModel = 0x1B;
constexpr uint8_t ModeNumberOfImagePages = 0x1D;
constexpr uint8_t ModeReserved = 0x1E;

// The window function: BH=00h set position, BL=00h window A; DX is the position in banks.
constexpr uint16_t WindowASetPosition = 0x0000;

constexpr uint16_t WindowSegment = 0xA000;
constexpr uint32_t WindowBytes = 1u << 16;
constexpr uint8_t BankShift = 16;
static_assert(WindowBytes == 1u << BankShift, "a bank is one window");

constexpr uint16_t DacIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint8_t DacComponents = 3;  // red, green, blue
constexpr uint16_t DacBytes = 256 * DacComponents;

inline uint16_t ReadVbeWord(const uint8_t* block, uint8_t offset) {
    return LittleWord(block + offset);
}
