// Checked file access: every failure of the platform's file services ends the process with
// the runtime error line "Runtime error NNN at OOOO:SSSS." and exit code NNN, where OOOO is
// the operation (IoOperation) and SSSS the place in the converter that asked for it (IoSite).
//   OpenFile, OpenForReading, ReadBlock, ReadFixed, WriteBlock, SeekFile, MeasureFile,
//   CloseFile
//   CommitOutput, AbandonOutput   the pending output takes its name, or goes
//   RuntimeError
//
// A read that a break cuts short ends the process as the break does, with "^C" and 255.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum IoOperation : uint16_t {
    IoOpen = 1,
    IoCreate = 2,
    IoRead = 3,
    IoWrite = 4,
    IoSeek = 5,
    IoSize = 6,
    IoClose = 7,
    IoDelete = 8,
    IoConsoleWrite = 9,
    IoRename = 10,
};

// High byte: the subsystem (1 driver, 2 encoding, 3 PCX reading, 4 console); low byte: the
// place within it. The numbers are part of what users see and stay as they are.
enum IoSite : uint16_t {
    SiteOutputHeader = 0x0101,  // magic, size, palette and escape of the VORK file
    SiteOutputClose = 0x0102,
    SiteOutputDelete = 0x0103,
    SiteMeasurePcx = 0x0104,
    SiteMeasureOutput = 0x0105,
    SiteOutputCommit = 0x0106,
    SiteChunk = 0x0201,
    SiteHeaderCheck = 0x0301,
    SitePcxHeader = 0x0302,
    SitePcxPixels = 0x0303,
    SitePcxPalette = 0x0304,
    SitePcxClose = 0x0305,
    SiteConsole = 0x0401,
};

constexpr uint16_t ErrorShortRead = 100;
constexpr uint16_t ErrorShortWrite = 101;

[[noreturn]] void RuntimeError(uint16_t number, uint16_t operation, uint16_t site);

// Opens an existing file for reading and writing.
FileHandle OpenFile(const char* name, IoSite site);
// Opens an existing regular file for reading only.
FileHandle OpenForReading(const char* name, IoSite site);
// Reads up to count bytes; returns how many came.
uint16_t ReadBlock(FileHandle handle, void* buffer, uint16_t count, IoSite site);
// Reads exactly count bytes; fewer is runtime error 100.
void ReadFixed(FileHandle handle, void* buffer, uint16_t count, IoSite site);
// Writes exactly count bytes; fewer (a full disk) is runtime error 101.
void WriteBlock(FileHandle handle, const void* buffer, uint16_t count, IoSite site);
void SeekFile(FileHandle handle, uint32_t position, IoSite site);
uint32_t MeasureFile(FileHandle handle, IoSite site);
void CloseFile(FileHandle handle, IoSite site);
void CommitOutput(IoSite site);
void AbandonOutput(IoSite site);
