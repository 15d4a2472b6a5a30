// The emulated VBE 2.0 card: a video BIOS that answers INT 10h for the 256-colour modes
// below, a window function that moves a 64 KiB window over 16 MiB of video memory, and a
// VGA DAC behind ports 3C8h and 3C9h.
//
// The memory spans every address a bank byte and a 16-bit window offset can form, so no
// pixel the converter addresses ever falls outside real storage: the frame buffer clips
// nothing and needs no checks.
#include "platform/host/card.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/display.h"
#include "platform/host/window_access.h"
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
    memcpy(block + ControllerSignature, CardFaults.WrongSignature ? WrongSignature : VbeSignature,
           sizeof VbeSignature);
    PutWord(block, ControllerVersion, VbeVersion);
    PutWord(block, ControllerTotalMemory, CardBankCount);
}

void FillModeInfo(uint8_t* block, const VesaMode& mode) {
    memset(block, 0, ModeInfoBytes);
    uint32_t screenBytes = uint32_t(mode.Width) * mode.Height;
    PutWord(block, ModeAttributes, GraphicsModeAttributes);
    block[ModeWinAAttributes] = WindowReadWrite;
    PutWord(block, ModeWinGranularity, KilobytesPerBank);
    PutWord(block, ModeWinSize, KilobytesPerBank);
    PutWord(block, ModeWinASegment, WindowSegment);
    PutWord(block, ModeWinFuncPtr, WindowFunction.Offset);
    PutWord(block, ModeWinFuncPtr + 2, WindowFunction.Segment);
    PutWord(block, ModeBytesPerScanLine, mode.Width);
    PutWord(block, ModeXResolution, mode.Width);
    PutWord(block, ModeYResolution, mode.Height);
    block[ModeXCharSize] = CharacterWidth;
    block[ModeYCharSize] = CharacterHeight;
    block[ModeNumberOfPlanes] = 1;
    block[ModeBitsPerPixel] = PixelBits;
    block[ModeNumberOfBanks] = 1;
    block[ModeMemoryModel] = PackedPixel;
    block[ModeNumberOfImagePages] = uint8_t(CardMemoryBytes / screenBytes - 1);
    block[ModeReserved] = 1;
}

void MoveWindow(uint8_t bank) {
    Card.Bank = bank;
    HostWindow = reinterpret_cast<WindowByte*>(CardMemory() + uint32_t(bank) * CardBankBytes);
}

// Pages of the card's memory the system may supply 2 MiB at a time.
constexpr uint32_t HugePageBytes = 2u << 20;

// The window never reaches past its bank, whatever count says.
uint32_t WindowRoom(uint16_t offset, uint32_t count) {
    uint32_t room = CardBankBytes - offset;
    return count < room ? count : room;
}

// Sets count bytes from start on to zero. The whole pages among them are handed back to the
// system, which then reads them as zero: a page that nothing touches afterwards costs
// nothing, where storing zeros would first have the system supply it.
void ZeroMemory(uint8_t* start, uint32_t count) {
    const uintptr_t PageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(start) + PageBytes - 1) & ~(PageBytes - 1);
    const uintptr_t to = (uintptr_t(start) + count) & ~(PageBytes - 1);
    if (from >= to || madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) {
        memset(start, 0, count);
        return;
    }
    memset(start, 0, from - uintptr_t(start));
    memset(reinterpret_cast<uint8_t*>(to), 0, uintptr_t(start) + count - to);
}

// A mode set without bit 15 of BX clears the video memory, as VBE has it.
void ClearCardMemory() { ZeroMemory(CardMemory(), CardMemoryBytes); }

void SetGraphicsMode(VideoRegisters& registers) {
    const VesaMode* mode = FindVesaMode(registers.BX);
    if (mode == nullptr || CardFaults.ModeSetFails) {
        registers.AX = VbeFailed;
        return;
    }
    ClearCardMemory();
    Card.Mode = mode->Number;
    Card.Width = mode->Width;
    Card.Height = mode->Height;
    Card.ScanLineBytes = mode->Width;
    Card.CanvasWidth = mode->Width;
    Card.CanvasHeight = mode->Height;
    MoveWindow(0);
    registers.AX = VbeSuccess;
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

uint8_t* CardMemory() {
    if (Card.Memory == nullptr) {
        void* memory = mmap(nullptr, CardMemoryBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            // Like DOS when a program does not fit: error 8, insufficient memory.
            constexpr char Message[] = "Not enough memory for the video card\n";
            constexpr uint8_t InsufficientMemory = 8;
            if (write(STDERR_FILENO, Message, sizeof Message - 1) < 0) {
                // Nothing else can report it.
            }
            _exit(InsufficientMemory);
        }
        Card.Memory = static_cast<uint8_t*>(memory);
        // A large picture would take a fault for every 4 KiB page it touches, so the memory
        // past the first huge page asks for huge pages. The first keeps small ones until a
        // canvas is known to need much of it (SysShowCanvas): a small picture then never waits
        // for 2 MiB to be zeroed. Both are only advice.
        madvise(Card.Memory, HugePageBytes, MADV_NOHUGEPAGE);
        madvise(Card.Memory + HugePageBytes, CardMemoryBytes - HugePageBytes, MADV_HUGEPAGE);
    }
    return Card.Memory;
}

void ResetCard() {
    uint8_t* memory = CardMemory();
    Card = EmulatedCard{};
    Card.Memory = memory;
    CardFaults = CardMisbehaviour{};
    HostWindow = nullptr;
    ZeroMemory(memory, CardMemoryBytes);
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
    if (entry.Offset != WindowFunction.Offset || entry.Segment != WindowFunction.Segment) {
        constexpr char Message[] = "far call to an address that holds no window function\n";
        if (write(STDERR_FILENO, Message, sizeof Message - 1) < 0) {
            // Nothing else can report it.
        }
        abort();
    }
    ++Card.WindowCalls;
    // Positions past the card's memory leave the window where it is.
    if (bx == WindowASetPosition && dx < CardBankCount) MoveWindow(uint8_t(dx));
}

void SysFillWindow(uint16_t offset, uint32_t count, uint8_t value) {
    uint8_t* const start = reinterpret_cast<uint8_t*>(HostWindow + offset);
    if (value == 0) {
        ZeroMemory(start, WindowRoom(offset, count));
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

// A canvas that fills half of the first huge page or more is cheaper to supply as one page
// than 4 KiB at a time.
void SysShowCanvas(uint16_t width, uint16_t height) {
    Card.CanvasWidth = width;
    Card.CanvasHeight = height;
    if (uint32_t(Card.ScanLineBytes) * height >= HugePageBytes / 2) {
        madvise(CardMemory(), HugePageBytes, MADV_HUGEPAGE);
    }
}

void SysPortWrite(uint16_t port, uint8_t value) {
    if (port == DacIndexPort) {
        Card.DacWriteIndex = uint16_t(value) * DacComponents;
    } else if (port == DacDataPort) {
        Card.Dac[Card.DacWriteIndex] = value & DacLevelMask;
        Card.DacWriteIndex = uint16_t((Card.DacWriteIndex + 1) % DacBytes);
    }
}
