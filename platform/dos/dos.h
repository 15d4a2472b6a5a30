// What the DOS platform's parts share among themselves.
//   CallDos       INT 21h with the registers of DosRegisters; true when DOS reports failure
//   FindAttributes   whether a name exists, and its attributes
//   NoteClosed    the file services tell the output file that a handle is closed
//   NearAddress   the 16-bit offset of an object in the program's one segment
//   GetVector, SetVector   interrupt vectors, through DOS
//   StartProgram  the start-up's entry into C++: arguments, break handlers, then the run
//
// A .COM program lives in one 64 KiB segment: CS = DS = ES = SS, and every pointer of the
// program, though 32 bits wide in this code, holds an offset below 10000h. FS holds the
// segment of the video memory window for the whole run.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct DosRegisters {
    uint16_t AX;
    uint16_t BX;
    uint16_t CX;
    uint16_t DX;
    uint16_t SI;
    uint16_t DI;
};

// DOS functions (AH) with their sub-functions (AL).
constexpr uint16_t DosCreate = 0x3C00;  // CX: the attributes
constexpr uint16_t DosOpenForReading = 0x3D00;
constexpr uint16_t DosOpenReadWrite = 0x3D02;
constexpr uint16_t DosClose = 0x3E00;
constexpr uint16_t DosRead = 0x3F00;
constexpr uint16_t DosWrite = 0x4000;
constexpr uint16_t DosDelete = 0x4100;
constexpr uint16_t DosSeekFromStart = 0x4200;
constexpr uint16_t DosSeekFromHere = 0x4201;
constexpr uint16_t DosSeekFromEnd = 0x4202;
constexpr uint16_t DosGetAttributes = 0x4300;  // CX: the attributes
constexpr uint16_t DosSetAttributes = 0x4301;
constexpr uint16_t DosDeviceInfo = 0x4400;  // DX: the handle's device information word
constexpr uint16_t DosTerminate = 0x4C00;
constexpr uint16_t DosRename = 0x5600;           // DS:DX the old name, ES:DI the new
constexpr uint16_t DosCreateTemporary = 0x5A00;  // DS:DX a folder ending in '\\'; CX attributes
constexpr uint16_t DosTrueName = 0x6000;

constexpr uint16_t NormalAttributes = 0;
constexpr uint16_t ReadOnlyAttribute = 0x01;
constexpr uint16_t HiddenAttribute = 0x02;
constexpr uint16_t SystemAttribute = 0x04;
constexpr uint16_t DirectoryAttribute = 0x10;

constexpr uint16_t DeviceFlag = 0x0080;        // device information: a device, not a file
constexpr uint16_t ConsoleInputFlag = 0x0001;  // device information: the console's input
constexpr uint16_t NullDeviceFlag = 0x0004;    // device information: the NUL device

constexpr FileHandle StandardInput = 0;
constexpr FileHandle StandardOutput = 1;

constexpr uint16_t DosWriteFault = 29;  // the console took fewer bytes than it was given

// Returns true when DOS sets the carry flag; AX then holds DOS's error number.
bool CallDos(DosRegisters& registers);

// True when name exists and is a file, with its attributes.
bool FindAttributes(const char* name, uint16_t& attributes);
// A handle is closed: the pending output is no longer open.
void NoteClosed(FileHandle handle);

inline uint16_t NearAddress(const void* object) { return uint16_t(uintptr_t(object)); }

struct InterruptVector {
    uint16_t Offset;
    uint16_t Segment;
};

constexpr uint8_t BiosBreakInterrupt = 0x1B;  // the keyboard BIOS on Ctrl-Break
constexpr uint8_t DosBreakInterrupt = 0x23;   // DOS on Ctrl-C or Ctrl-Break it sees itself

InterruptVector GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptVector vector);

// True from a VESA mode set until the return to text mode (video.cpp): the video BIOS would
// draw an echo into the picture on the screen.
extern bool GraphicsModeShown;

// Written by the break handler of the start-up (startup.S), read by SysBreakPending.
extern "C" volatile uint8_t BreakNoted;
extern "C" void BreakHandler();
extern "C" [[noreturn]] void StartProgram();
