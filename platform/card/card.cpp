// The emulated VBE 2.0 card: a video BIOS that answers INT 10h for the 256-colour modes
// below, a window function that moves a 64 KiB window over 16 MiB of video memory, and a
// VGA DAC behind ports 3C8h and 3C9h.
//
// The memory spans every address a bank byte and a 16-bit window offset can form, so no
// pixel the converter addresses ever falls outside real storage: the frame buffer clips
// nothing and needs no checks.
#include "platform/card/card.h"

#include <cstring>

#include "common/bytes.h"
#include "platform/card/window_access.h"
#include "platform/platform.h"
#include "video/vbe.h"

EmulatedCard Card = {};
CardMisbehaviour CardFaults = {};
WindowByte* HostWindow = nullptr;

namespace {

// Where the mode information says the window function is; any non-zero far address serves.
constexpr FarPointer WindowFunction = {0x0100, 0xC000};

constexpr uint16_t VbeVersion = 0x0200;
constexpr uint16_t KilobytesPerBank = CardBankBytes / 1024;
constexpr char WrongSignature[] = {'V', 'B', 'E', '2'};

constexpr uint16_t GraphicsModeAttributes = 0x001B;  // supported, BIOS output, colour, graphics
constexpr uint8_t WindowReadWrite = 0x07;            // exists, readable, writeable
constexpr uint8_t CharacterWidth = 8;
constexpr uint8_t CharacterHeight = 16;
constexpr uint8_t PixelBits = 8;
constexpr uint8_t PackedPixel = 4;

uint16_t MaxScanLines(uint16_t scanLineBytes) {
    uint32_t lines = CardMemoryBytes / scanLineBytes;
    return lines > UINT16_MAX ? UINT16_MAX : uint16_t(lines);
}

void FillControllerInfo(uint8_t* block) {
    memset(block, 0, ControllerInfoBytes);
    memcpy(block + ControllerSignature, CardFaults.WrongSignature ? WrongSignature : VbeSignature,
           sizeof VbeSignature);
    PutLittleWord(block + ControllerVersion, VbeVersion);
    PutLittleWord(block + ControllerTotalMemory, CardBankCount);
}

void FillModeInfo(uint8_t* block, const VesaMode& mode) {
    memset(block, 0, ModeInfoBytes);
    uint32_t screenBytes = uint32_t(mode.Width) * mode.Height;
    PutLittleWord(block + ModeAttributes, GraphicsModeAttributes);
    block[ModeWinAAttributes] = WindowReadWrite;
    PutLittleWord(block + ModeWinGranularity, KilobytesPerBank);
    PutLittleWord(block + ModeWinSize, KilobytesPerBank);
    PutLittleWord(block + ModeWinASegment, WindowSegment);
    PutLittleWord(block + ModeWinFuncPtr, WindowFunction.Offset);
    PutLittleWord(block + ModeWinFuncPtr + 2, WindowFunction.Segment);
    PutLittleWord(block + ModeBytesPerScanLine, mode.Width);
    PutLittleWord(block + ModeXResolution, mode.Width);
    PutLittleWord(block + ModeYResolution, mode.Height);
    block[ModeXCharSize] = CharacterWidth;
    block[ModeYCharSize] = CharacterHeight;
    block[ModeNumberOfPlanes] = 1;
    block[ModeBitsPerPixel] = PixelBits;
    block[ModeNumberOfBanks] = 1;
    block[ModeMemoryModel] = PackedPixel;
    block[ModeNumberOfImagePages] = uint8_t(CardMemoryBytes / screenBytes - 1);
    block[ModeReserved] = 1;
}

// The window never reaches past its bank, whatever count says.
uint32_t WindowRoom(uint16_t offset, uint32_t count) {
    uint32_t room = CardBankBytes - offset;
    return count < room ? count : room;
}

void MoveWindow(uint8_t bank) {
    Card.Bank = bank;
    if (bank >= Card.BanksReached) Card.BanksReached = uint16_t(bank + 1);
    HostWindow = reinterpret_cast<WindowByte*>(CardMemory() + uint32_t(bank) * CardBankBytes);
}

void SetGraphicsMode(VideoRegisters& registers) {
    const VesaMode* mode = FindVesaMode(registers.BX);
    if (mode == nullptr || CardFaults.ModeSetFails) {
        registers.AX = VbeFailed;
        return;
    }
    // Without bit 15 of BX, a mode set clears the video memory, as VBE has it.
    ClearCardMemory();
    Card.Mode = mode->Number;
    Card.Width = mode->Width;
    Card.Height = mode->Height;
    Card.ScanLineBytes = mode->Width;
    Card.CanvasWidth = mode->Width;
    Card.CanvasHeight = mode->Height;
    MoveWindow(0);
    registers.AX = VbeSuccess;
    CardModeChanged();
}

void SetTextMode() {
    Card.Mode = CardTextMode;
    Card.Width = 0;
    Card.Height = 0;
    Card.ScanLineBytes = 0;
    CardModeChanged();
}

void ReportScanLine(VideoRegisters& registers) {
    registers.AX = VbeSuccess;
    registers.BX = Card.ScanLineBytes;
    registers.CX = Card.ScanLineBytes;  // one byte per pixel
    registers.DX = MaxScanLines(Card.ScanLineBytes);
}

// Grants exactly the pixels asked for, as long as that many rows of the mode fit in the
// memory; a scan line shorter than the mode's width is not offered.
void SetScanLine(VideoRegisters& registers) {
    uint16_t pixels = registers.CX;
    bool fits = pixels >= Card.Width && uint32_t(pixels) * Card.Height <= CardMemoryBytes;
    if (!fits || CardFaults.ScanLineSetFails) {
        registers.AX = VbeNotInThisMode;
        return;
    }
    Card.ScanLineBytes = pixels - CardFaults.ScanLineShortfall;
    ReportScanLine(registers);
}

void AnswerScanLine(VideoRegisters& registers) {
    if (Card.Width == 0) {
        registers.AX = VbeFailed;
        return;
    }
    uint8_t subfunction = uint8_t(registers.BX);
    if (subfunction == ScanLineGet) {
        ReportScanLine(registers);
    } else if (subfunction == ScanLineSetPixels) {
        SetScanLine(registers);
    } else {
        registers.AX = VbeFailed;
    }
}

void AnswerModeInfo(VideoRegisters& registers, uint8_t* block) {
    const VesaMode* mode = FindVesaMode(registers.CX);
    if (mode == nullptr) {
        registers.AX = VbeFailed;
    } else {
        FillModeInfo(block, *mode);
        registers.AX = VbeSuccess;
    }
    if (CardFaults.ModeQueryStatus != 0) registers.AX = CardFaults.ModeQueryStatus;
}

}  // namespace

void ResetCard() {
    ClearCardMemory();
    uint8_t* memory = CardMemory();
    Card = EmulatedCard{};
    Card.Memory = memory;
    CardFaults = CardMisbehaviour{};
    HostWindow = nullptr;
}

void SysVideoBios(VideoRegisters& registers, void* buffer) {
    uint8_t* block = static_cast<uint8_t*>(buffer);
    if (registers.AX == BiosTextMode) {
        SetTextMode();
        return;
    }
    if (uint8_t(registers.AX >> 8) != VbeSupported || CardFaults.NoVbe) return;
    switch (registers.AX) {
        case VbeControllerInfo:
            FillControllerInfo(block);
            registers.AX = VbeSuccess;
            break;
        case VbeModeInfo:
            AnswerModeInfo(registers, block);
            break;
        case VbeSetMode:
            SetGraphicsMode(registers);
            break;
        case VbeScanLine:
            AnswerScanLine(registers);
            break;
        default:
            registers.AX = VbeFailed;
            break;
    }
}

// A far call anywhere but the window function would run whatever lies there; the emulation
// stops the process instead, loudly.
void SysCallWindow(FarPointer entry, uint16_t bx, uint16_t dx) {
    if (entry.Offset != WindowFunction.Offset || entry.Segment != WindowFunction.Segment)
        HaltCard("far call to an address that holds no window function");
    ++Card.WindowCalls;
    // Positions past the card's memory leave the window where it is.
    if (bx == WindowASetPosition && dx < CardBankCount) MoveWindow(uint8_t(dx));
}

void SysFillWindow(uint16_t offset, uint32_t count, uint8_t value) {
    uint8_t* const start = reinterpret_cast<uint8_t*>(HostWindow + offset);
    if (value == 0) {
        ZeroCardBytes(start, WindowRoom(offset, count));
    } else {
        memset(start, value, WindowRoom(offset, count));
    }
}

// The window is the card's memory itself, so the program reads and writes it in place.
uint8_t* SysWindowPlace(uint16_t offset, uint8_t*) {
    return reinterpret_cast<uint8_t*>(HostWindow + offset);
}

void SysCopyToWindow(uint16_t offset, uint32_t count, const uint8_t* bytes) {
    uint8_t* const window = reinterpret_cast<uint8_t*>(HostWindow + offset);
    if (window != bytes) memcpy(window, bytes, WindowRoom(offset, count));
}

void SysCopyFromWindow(uint16_t offset, uint32_t count, uint8_t* bytes) {
    const uint8_t* const window = reinterpret_cast<const uint8_t*>(HostWindow + offset);
    if (window != bytes) memcpy(bytes, window, WindowRoom(offset, count));
}

void SysPortWrite(uint16_t port, uint8_t value) {
    if (port == DacIndexPort) {
        Card.DacWriteIndex = uint16_t(value) * DacComponents;
    } else if (port == DacDataPort) {
        Card.Dac[Card.DacWriteIndex] = value & DacLevelMask;
        Card.DacWriteIndex = uint16_t((Card.DacWriteIndex + 1) % DacBytes);
    }
}
