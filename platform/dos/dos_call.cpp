// The two ways into DOS that the other files use: INT 21h with general registers, and the
// interrupt vector calls, which need a segment register of their own.
#include "platform/dos/dos.h"

bool CallDos(DosRegisters& registers) {
    // DOS keeps every register it does not answer in; the 32-bit copies keep the compiler
    // from assuming anything of the upper halves.
    uint32_t ax = registers.AX, bx = registers.BX, cx = registers.CX, dx = registers.DX;
    uint32_t si = registers.SI, di = registers.DI;
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(failed)
                 :
                 : "memory");
    registers = {uint16_t(ax), uint16_t(bx), uint16_t(cx),
                 uint16_t(dx), uint16_t(si), uint16_t(di)};
    return failed;
}

InterruptVector GetVector(uint8_t number) {
    constexpr uint16_t GetVectorFunction = 0x3500;
    uint32_t ax = GetVectorFunction | number, bx, segment;
    // DOS answers in ES:BX; ES is the program's own segment everywhere else.
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "mov %%es, %w2\n\t"
        "popw %%es"
        : "+a"(ax), "=b"(bx), "=r"(segment)
        :
        : "memory");
    return {uint16_t(bx), uint16_t(segment)};
}

void SetVector(uint8_t number, InterruptVector vector) {
    constexpr uint16_t SetVectorFunction = 0x2500;
    uint32_t ax = SetVectorFunction | number;
    // DOS takes the new vector in DS:DX.
    asm volatile(
        "pushw %%ds\n\t"
        "mov %w2, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax)
        : "d"(uint32_t(vector.Offset)), "r"(uint32_t(vector.Segment))
        : "memory");
}
