// The emulated VBE 2.0 card: a video BIOS that answers INT 10h for the 256-colour modes
// below, a window function that moves a 64 KiB window over 16 MiB of video memory, and a
// VGA DAC behind ports 3C8h and 3C9h.
//
// The memory spans every address a bank byte and a 16-bit window offset can form, so no
// pixel the converter addresses ever falls outside real storage: the frame buffer clips
// nothing and needs no checks.
#include "platform/host/card.h"

#include <cstring>

#include "platform/host/display.h"
#include "platform/host/window_access.h"
#include "platform/platform.h"

EmulatedCard Card = {};
CardMisbehaviour CardFaults = {};
WindowByte* HostWindow = nullptr;

namespace {

// BIOS functions (AX on entry) and VBE status words (AX on return).
constexpr uint16_t FunctionTextMode = 0x0003;  // AH=00h set mode, AL=03h 80x25 text
constexpr uint16_t FunctionControllerInfo = 0x4F00;
constexpr uint16_t FunctionModeInfo = 0x4F01;
constexpr uint16_t FunctionSetMode = 0x4F02;
constexpr uint16_t FunctionScanLine = 0x4F06;
constexpr uint8_t VbeFunctionGroup = 0x4F;  // AH of every VBE function

constexpr uint16_t StatusSuccess = 0x004F;
constexpr uint16_t StatusFailed = 0x014F;
constexpr uint16_t StatusNotInThisMode = 0x024F;

constexpr uint8_t ScanLineSetPixels = 0;  // BL of 4F06h
constexpr uint8_t ScanLineGet = 1;

// The window function: BH=00h set position, BL=00h window A, DX the position.
constexpr uint16_t WindowASetPosition = 0x0000;
// Where the mode information says the window function is; any non-zero far address serves.
constexpr FarPointer WindowFunction = {0x0100, 0xC000};

constexpr uint16_t DacIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint8_t DacComponents = 3;

constexpr uint16_t VbeVersion = 0x0200;
constexpr uint16_t KilobytesPerBank = CardBankBytes / 1024;
constexpr uint16_t WindowSegment = 0xA000;
constexpr uint16_t ControllerInfoBytes = 512;
constexpr uint16_t ModeInfoBytes = 256;

// Controller information: signature, version, TotalMemory in 64 KiB blocks.
constexpr uint8_t ControllerSignature = 0x00;
constexpr uint8_t ControllerVersion = 0x04;
constexpr uint8_t ControllerTotalMemory = 0x12;
constexpr char Signature[] = {'V', 'E', 'S', 'A'};
constexpr char WrongSignature[] = {'V', 'B', 'E', '2'};

// Mode information fields.
constexpr uint8_t ModeAttributes = 0x00;
constexpr uint8_t WinAAttributes = 0x02;
constexpr uint8_t WinGranularity = 0x04;
constexpr uint8_t WinSize = 0x06;
constexpr uint8_t WinASegment = 0x08;
constexpr uint8_t WinFuncPtr = 0x0C;
constexpr uint8_t BytesPerScanLine = 0x10;
constexpr uint8_t XResolution = 0x12;
constexpr uint8_t YResolution = 0x14;
constexpr uint8_t XCharSize = 0x16;
constexpr uint8_t YCharSize = 0x17;
constexpr uint8_t NumberOfPlanes = 0x18;
constexpr uint8_t BitsPerPixel = 0x19;
constexpr uint8_t NumberOfBanks = 0x1A;
constexpr uint8_t MemoryModel = 0x1B;
constexpr uint8_t NumberOfImagePages = 0x1D;
constexpr uint8_t ModeInfoReserved = 0x1E;

constexpr uint16_t GraphicsModeAttributes = 0x001B;  // supported, BIOS output, colour, graphics
constexpr uint8_t WindowReadWrite = 0x07;            // exists, readable, writeable
constexpr uint8_t CharacterWidth = 8;
constexpr uint8_t CharacterHeight = 16;
constexpr uint8_t PixelBits = 8;
constexpr uint8_t PackedPixel = 4;

struct CardMode {
    uint16_t Number;
    uint16_t Width;
    uint16_t Height;
};

constexpr CardMode CardModes[] = {
    {0x100, 640, 400},  {0x101, 640, 480},   {0x103, 800, 600},
    {0x105, 1024, 768}, {0x107, 1280, 1024},
};

const CardMode* FindMode(uint16_t number) {
    for (const CardMode& mode : CardModes) {
        if (mode.Number == number) return &mode;
    }
    return nullptr;
}

void PutWord(uint8_t* block, uint8_t offset, uint16_t value) {
    block[offset] = uint8_t(value);
    block[offset + 1] = uint8_t(value >> 8);
}

uint16_t MaxScanLines(uint16_t scanLineBytes) {
    uint32_t lines = CardMemoryBytes / scanLineBytes;
    return lines > UINT16_MAX ? UINT16_MAX : uint16_t(lines);
}

void FillControllerInfo(uint8_t* block) {
    memset(block, 0, ControllerInfoBytes);
    memcpy(block + ControllerSignature, CardFaults.WrongSignature ? WrongSignature : Signature,
           sizeof Signature);
    PutWord(block, ControllerVersion, VbeVersion);
    PutWord(block, ControllerTotalMemory, CardBankCount);
}

void FillModeInfo(uint8_t* block, const CardMode& mode) {
    memset(block, 0, ModeInfoBytes);
    uint32_t screenBytes = uint32_t(mode.Width) * mode.Height;
    PutWord(block, ModeAttributes, GraphicsModeAttributes);
    block[WinAAttributes] = WindowReadWrite;
    PutWord(block, WinGranularity, KilobytesPerBank);
    PutWord(block, WinSize, KilobytesPerBank);
    PutWord(block, WinASegment, WindowSegment);
    PutWord(block, WinFuncPtr, WindowFunction.Offset);
    PutWord(block, WinFuncPtr + 2, WindowFunction.Segment);
    PutWord(block, BytesPerScanLine, mode.Width);
    PutWord(block, XResolution, mode.Width);
    PutWord(block, YResolution, mode.Height);
    block[XCharSize] = CharacterWidth;
    block[YCharSize] = CharacterHeight;
    block[NumberOfPlanes] = 1;
    block[BitsPerPixel] = PixelBits;
    block[NumberOfBanks] = 1;
    block[MemoryModel] = PackedPixel;
    block[NumberOfImagePages] = uint8_t(CardMemoryBytes / screenBytes - 1);
    block[ModeInfoReserved] = 1;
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
    const CardMode* mode = FindMode(registers.BX);
    if (mode == nullptr || CardFaults.ModeSetFails) {
        registers.AX = StatusFailed;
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
    registers.AX = StatusSuccess;
    DisplayModeChanged();
}

void SetTextMode() {
    Card.Mode = CardTextMode;
    Card.Width = 0;
    Card.Height = 0;
    Card.ScanLineBytes = 0;
    DisplayModeChanged();
}

void ReportScanLine(VideoRegisters& registers) {
    registers.AX = StatusSuccess;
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
        registers.AX = StatusNotInThisMode;
        return;
    }
    Card.ScanLineBytes = pixels - CardFaults.ScanLineShortfall;
    ReportScanLine(registers);
}

void AnswerScanLine(VideoRegisters& registers) {
    if (Card.Width == 0) {
        registers.AX = StatusFailed;
        return;
    }
    uint8_t subfunction = uint8_t(registers.BX);
    if (subfunction == ScanLineGet) {
        ReportScanLine(registers);
    } else if (subfunction == ScanLineSetPixels) {
        SetScanLine(registers);
    } else {
        registers.AX = StatusFailed;
    }
}

void AnswerModeInfo(VideoRegisters& registers, uint8_t* block) {
    const CardMode* mode = FindMode(registers.CX);
    if (mode == nullptr) {
        registers.AX = StatusFailed;
    } else {
        FillModeInfo(block, *mode);
        registers.AX = StatusSuccess;
    }
    if (CardFaults.ModeQueryStatus != 0) registers.AX = CardFaults.ModeQueryStatus;
}

}  // namespace

void SysVideoBios(VideoRegisters& registers, void* buffer) {
    uint8_t* block = static_cast<uint8_t*>(buffer);
    if (registers.AX == FunctionTextMode) {
        SetTextMode();
        return;
    }
    if (uint8_t(registers.AX >> 8) != VbeFunctionGroup || CardFaults.NoVbe) return;
    switch (registers.AX) {
        case FunctionControllerInfo:
            FillControllerInfo(block);
            registers.AX = StatusSuccess;
            break;
        case FunctionModeInfo:
            AnswerModeInfo(registers, block);
            break;
        case FunctionSetMode:
            SetGraphicsMode(registers);
            break;
        case FunctionScanLine:
            AnswerScanLine(registers);
            break;
        default:
            registers.AX = StatusFailed;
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

void SysCopyToWindow(uint16_t offset, uint32_t count, const uint8_t* bytes) {
    memcpy(HostWindow + offset, bytes, WindowRoom(offset, count));
}

void SysCopyFromWindow(uint16_t offset, uint32_t count, uint8_t* bytes) {
    memcpy(bytes, HostWindow + offset, WindowRoom(offset, count));
}

void SysPortWrite(uint16_t port, uint8_t value) {
    if (port == DacIndexPort) {
        Card.DacWriteIndex = uint16_t(value) * DacComponents;
    } else if (port == DacDataPort) {
        Card.Dac[Card.DacWriteIndex] = value & DacLevelMask;
        Card.DacWriteIndex = uint16_t((Card.DacWriteIndex + 1) % CardDacBytes);
    }
}
