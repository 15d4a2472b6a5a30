// Start-up of MUNK.COM. DOS loads the program image at offset 100h of one segment, right
// after the PSP, with CS = DS = ES = SS and the command tail at 80h. DosEntry checks that
// the segment is whole, moves the stack to its top, clears the zero-initialised data,
// points FS at the video memory window and calls StartProgram, which never returns.
//
// BreakHandler serves both INT 1Bh (Ctrl-Break seen by the keyboard BIOS) and INT 23h
// (a break DOS sees itself): it only notes the break. The converter takes it at its next
// console access.

    .code16

    .set PspMemoryTop, 0x02         // PSP word: first segment beyond the program's memory
    .set SegmentParagraphs, 0x1000  // 64 KiB in 16-byte paragraphs
    .set WindowSegment, 0xA000
    .set WriteFunction, 0x40
    .set TerminateFunction, 0x4C
    .set StandardOutput, 1
    .set DosOutOfMemory, 8          // DOS's own number for "insufficient memory"

    .section .text.entry, "ax"
    .globl DosEntry
DosEntry:
    cld
    mov     PspMemoryTop, %ax
    mov     %cs, %bx
    sub     %bx, %ax
    cmp     $SegmentParagraphs, %ax
    jb      .Lno_memory

    cli
    movl    $__stack_top, %esp
    sti

    mov     $__bss_start, %di
    mov     $__bss_end, %cx
    sub     %di, %cx
    xor     %al, %al
    rep stosb

    mov     $WindowSegment, %ax
    mov     %ax, %fs
    xorl    %ebp, %ebp
    calll   StartProgram
.Lhalt:
    hlt
    jmp     .Lhalt

.Lno_memory:
    mov     $(WriteFunction << 8), %ax
    mov     $StandardOutput, %bx
    mov     $(.Lno_memory_text_end - .Lno_memory_text), %cx
    mov     $.Lno_memory_text, %dx
    int     $0x21
    mov     $((TerminateFunction << 8) | DosOutOfMemory), %ax
    int     $0x21

.Lno_memory_text:
    .ascii  "Not enough memory for MUNK.COM\r\n"
.Lno_memory_text_end:

    .text
    .globl BreakHandler
BreakHandler:
    movb    $1, %cs:BreakNoted
    iret

    .section .note.GNU-stack, "", @progbits
