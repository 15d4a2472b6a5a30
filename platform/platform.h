// The services the converter takes from the machine it runs on, shaped like the DOS and
// video BIOS services of a PC. Every platform folder implements all of them; the core
// includes this header (and window_access.h, which the include path takes from the
// platform folder being built) and nothing else of the host.
//
//   SysArgumentCount, SysArgument        command line
//   SysExit                              end the process with an exit code
//   SysConsoleWrite                      console text output ('\n' ends a line)
//   SysConsoleEcho                       echo of typed keys, to the screen only
//   SysBeginInput, SysReadKey, SysEndInput   keyboard input, one key at a time
//   SysBreakPending                      Ctrl-Break noted since start
//   SysOpenFile ... SysSameFile          DOS-style file services with DOS error numbers
//   SysVideoBios                         INT 10h with registers and an ES:DI buffer
//   SysCallWindow                        far call of the mode's window function
//   SysFillWindow                        set a range of the 64 KiB window to one byte
//   SysCopyToWindow, SysCopyFromWindow   move a range of the window from or to memory
//   SysPortWrite                         byte out to an I/O port
//   SysShowCanvas                        the part of the screen that holds the picture
//   SysNameCanvas                        the name of the picture on the screen
//   SysStoreWindowByte, SysLoadWindowByte   inline, in window_access.h
#pragma once

#include <cstdint>

// ---- Process ----------------------------------------------------------------------------

uint16_t SysArgumentCount();
// Argument 1 to SysArgumentCount(), NUL-terminated, exactly as typed.
const char* SysArgument(uint16_t index);
[[noreturn]] void SysExit(uint8_t code);

// ---- Console ----------------------------------------------------------------------------

// Status 0, or a DOS error number when the console cannot be written.
uint16_t SysConsoleWrite(const char* bytes, uint16_t count);
// Shows typed keys at the cursor; never part of the program's output stream.
void SysConsoleEcho(const char* bytes, uint16_t count);

constexpr int16_t KeyEndOfInput = -1;  // input is redirected and exhausted
constexpr int16_t KeyBreak = -2;       // Ctrl-Break came while waiting for a key

// Brackets one line of input: the platform may switch the keyboard to single keys, no echo.
void SysBeginInput();
// One key byte 0-255, KeyEndOfInput or KeyBreak.
int16_t SysReadKey();
void SysEndInput();
bool SysBreakPending();

// ---- Files ------------------------------------------------------------------------------
// Every procedure returns 0 or a DOS error number (2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle).

using FileHandle = uint16_t;

constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosTooManyFiles = 4;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInvalidHandle = 6;

// Opens an existing file for reading and writing.
uint16_t SysOpenFile(const char* name, FileHandle& handle);
// Opens an existing regular file for reading only, without waiting for anything. A name
// that is no regular file (a directory, a device, a pipe, a socket) is status 2, file not
// found, and stays closed.
uint16_t SysOpenForReading(const char* name, FileHandle& handle);
// Creates a file for writing, or truncates the existing one. While another run has the same
// regular file from its own create until it ends, the create is status 5, access denied,
// and the file stays as it is.
uint16_t SysCreateFile(const char* name, FileHandle& handle);
// Reads up to count bytes; got < count at the end of the file, or when a break cuts a read
// short that would otherwise wait.
uint16_t SysReadFile(FileHandle handle, void* buffer, uint16_t count, uint16_t& got);
uint16_t SysWriteFile(FileHandle handle, const void* buffer, uint16_t count, uint16_t& written);
uint16_t SysSeekFile(FileHandle handle, uint32_t position);
uint16_t SysFileSize(FileHandle handle, uint32_t& size);
uint16_t SysCloseFile(FileHandle handle);
uint16_t SysDeleteFile(const char* name);
// True when both names exist and are one and the same file.
bool SysSameFile(const char* first, const char* second);

// ---- Video card -------------------------------------------------------------------------

struct VideoRegisters {
    uint16_t AX;
    uint16_t BX;
    uint16_t CX;
    uint16_t DX;
};

struct FarPointer {
    uint16_t Offset;
    uint16_t Segment;
};

// INT 10h with the given registers; ES:DI points to buffer. The registers come back as the
// BIOS left them.
void SysVideoBios(VideoRegisters& registers, void* buffer);
// Far call of a window function with BX and DX loaded.
void SysCallWindow(FarPointer entry, uint16_t bx, uint16_t dx);
// Sets count bytes of the window from offset on to value; offset + count <= 65536.
void SysFillWindow(uint16_t offset, uint32_t count, uint8_t value);
// Copies count bytes from bytes to the window from offset on, or from the window to bytes;
// offset + count <= 65536.
void SysCopyToWindow(uint16_t offset, uint32_t count, const uint8_t* bytes);
void SysCopyFromWindow(uint16_t offset, uint32_t count, uint8_t* bytes);
void SysPortWrite(uint16_t port, uint8_t value);
// The canvas, from (0, 0), fits the mode's scan line and the card's memory; a platform that
// shows the screen in a display of its own may show that part of video memory rather than
// the mode's page. Called once the canvas is fitted, before anything is painted.
void SysShowCanvas(uint16_t width, uint16_t height);
// The picture's name as the user gave it, for a platform that shows the screen in a display
// of its own and names what it shows there. Called before the graphics mode is set.
void SysNameCanvas(const char* name);
