// The card: the video BIOS, the mode's window function, the window at A000h and the DAC.
#include "platform/platform.h"
#include "video/vbe.h"

namespace {

// The BIOS timer count in the BIOS data area (0040:006Ch), 18.2 ticks a second.
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t TimerCountOffset = 0x006C;
// At least 110 ms: three tick boundaries.
constexpr uint16_t SettleTicks = 3;

// Where the window function is called through; a fixed place keeps the far call independent
// of the stack.
FarPointer WindowEntry;

// FS keeps the window's segment for the inline accessors; foreign BIOS code may use FS for
// its own ends, so it is set again after every call of it.
void PointAtWindow() { asm volatile("mov %w0, %%fs" : : "r"(uint32_t(WindowSegment))); }

uint16_t TimerCount() {
    uint32_t count;
    asm volatile(
        "pushw %%es\n\t"
        "mov %w1, %%es\n\t"
        "movzwl %%es:%c2, %0\n\t"
        "popw %%es"
        : "=r"(count)
        : "r"(uint32_t(BiosDataSegment)), "i"(TimerCountOffset));
    return uint16_t(count);
}

// A card's display takes a moment to follow a mode set. DOSBox's S3 keeps drawing with the
// old mode's 32 KiB memory wrap for some tens of milliseconds, and each frame it draws then
// copies the first 640 bytes of video memory over those at 32 KiB; a picture painted
// straight away loses a scan line there. Nothing is painted until the display has settled.
void WaitForDisplay() {
    uint16_t start = TimerCount();
    while (uint16_t(TimerCount() - start) < SettleTicks) asm volatile("sti\n\thlt");
}

}  // namespace

bool GraphicsModeShown = false;

void SysVideoBios(VideoRegisters& registers, void* buffer) {
    uint32_t ax = registers.AX, bx = registers.BX, cx = registers.CX, dx = registers.DX;
    uint32_t di = uint16_t(uintptr_t(buffer));
    // ES is the program's segment already, so ES:DI is the buffer. Some BIOSes do not keep
    // BP or ES.
    asm volatile(
        "push %%ebp\n\t"
        "pushw %%es\n\t"
        "int $0x10\n\t"
        "popw %%es\n\t"
        "pop %%ebp"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+D"(di)
        :
        : "esi", "memory", "cc");
    bool modeSet = registers.AX == VbeSetMode && uint16_t(ax) == VbeSuccess;
    if (modeSet) GraphicsModeShown = true;
    if (registers.AX == BiosTextMode) GraphicsModeShown = false;
    registers = {uint16_t(ax), uint16_t(bx), uint16_t(cx), uint16_t(dx)};
    PointAtWindow();
    if (modeSet) WaitForDisplay();
}

void SysCallWindow(FarPointer entry, uint16_t bx, uint16_t dx) {
    WindowEntry = entry;
    uint32_t ebx = bx, edx = dx;
    asm volatile(
        "push %%ebp\n\t"
        "lcallw *%2\n\t"
        "pop %%ebp"
        : "+b"(ebx), "+d"(edx)
        : "m"(WindowEntry)
        : "eax", "ecx", "esi", "edi", "memory", "cc");
    PointAtWindow();
}

void SysFillWindow(uint16_t offset, uint32_t count, uint8_t value) {
    uint32_t di = offset, cx = count, segment = WindowSegment;
    asm volatile(
        "pushw %%es\n\t"
        "mov %w3, %%es\n\t"
        "rep stosb %%al, %%es:(%%edi)\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : "a"(uint32_t(value)), "r"(segment)
        : "memory");
}

// The window lies in a segment of its own, which the program's near pointers do not reach.
uint8_t* SysWindowPlace(uint16_t, uint8_t* buffer) { return buffer; }

// DS is the program's segment, so bytes is DS:ESI or ES:EDI; the window is reached through
// ES set to its segment for a store, and through FS for a load.
void SysCopyToWindow(uint16_t offset, uint32_t count, const uint8_t* bytes) {
    uint32_t di = offset, si = uint16_t(uintptr_t(bytes)), cx = count, segment = WindowSegment;
    asm volatile(
        "pushw %%es\n\t"
        "mov %w3, %%es\n\t"
        "rep movsb %%ds:(%%esi), %%es:(%%edi)\n\t"
        "popw %%es"
        : "+D"(di), "+S"(si), "+c"(cx)
        : "r"(segment)
        : "memory");
}

void SysCopyFromWindow(uint16_t offset, uint32_t count, uint8_t* bytes) {
    uint32_t si = offset, di = uint16_t(uintptr_t(bytes)), cx = count;
    asm volatile("rep movsb %%fs:(%%esi), %%es:(%%edi)"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 :
                 : "memory");
}

void SysPortWrite(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(uint32_t(value)), "d"(uint32_t(port)));
}

// The DOS program shows the mode's screen, as the card does.
void SysShowCanvas(uint16_t, uint16_t) {}

// The mode's screen has no title to put the name in.
void SysNameCanvas(const char*) {}
