// What the Windows platform's parts share among themselves.
//   WinStart             keep the arguments, install the console's break handler
//   WinBreakNoted        Ctrl-C or Ctrl-Break came since start
//   WinNoteBreak         a break from elsewhere (the preview window) counts like Ctrl-C
//   WinBreakEvent        an event that is set at every break, for waits to include
//   WinWaitingForInput   a read of redirected input begins or ends: a break cancels it
//   WinWide, WinUtf8     UTF-8 names and texts to and from Windows's UTF-16
//   WinDosError          the DOS error number for a Windows error, fallback where none fits
//   WinIsConsole         whether a standard handle is a console
//   WinWriteConsole      UTF-8 text to a console handle, as UTF-16
//   WinRestoreConsole    the console's input mode as it was before a line was read
//   WinNoteClosed        a handle is closed: an output on it is no longer open
//   WinKeepHandle, WinHandleOf   Windows handles behind the seam's small file handles
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr uint16_t DosWriteFault = 29;
constexpr uint16_t DosReadFault = 30;

void WinStart(int argc, wchar_t** argv);
bool WinBreakNoted();
void WinNoteBreak();
HANDLE WinBreakEvent();
// Brackets a read of redirected standard input, which a break cancels.
void WinWaitingForInput(bool waiting);

// False for text that is no valid UTF-8 (or UTF-16).
bool WinWide(const char* utf8, std::wstring& wide);
std::string WinUtf8(const wchar_t* wide, size_t count);
uint16_t WinDosError(DWORD error, uint16_t fallback);

bool WinIsConsole(HANDLE handle);
bool WinWriteConsole(HANDLE console, const char* utf8, uint32_t count);
void WinRestoreConsole();

void WinNoteClosed(FileHandle handle);

// 0, or status 4 when every handle is in use (the Windows handle is then closed).
uint16_t WinKeepHandle(HANDLE file, FileHandle& handle);
// INVALID_HANDLE_VALUE for a handle that is not open.
HANDLE WinHandleOf(FileHandle handle);
void WinForgetHandle(FileHandle handle);
