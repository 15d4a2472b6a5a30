/* MUNK.COM: a flat binary loaded at offset 100h of one 64 KiB segment, after the PSP.
   Code, constants and data are the file; the zero-initialised data and the stack follow
   it in memory. The link fails when they no longer fit the segment. */

OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(DosEntry)

ImageStart = 0x100;
SegmentEnd = 0x10000;
StackBytes = 0x1000;

SECTIONS
{
    . = ImageStart;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    __stack_bottom = .;
    __stack_top = SegmentEnd - 4;

    /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.fini_array*) *(.dtors) }
}

ASSERT(__stack_bottom + StackBytes <= SegmentEnd,
       "MUNK.COM: code, data and stack exceed the 64 KiB segment")
ASSERT(__init_array_start == __init_array_end,
       "MUNK.COM: the start-up runs no static constructors; the core must not need any")
