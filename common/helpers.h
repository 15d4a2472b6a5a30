// The helpers every subsystem shares.
//   CycleIndex   advance a 1-based byte index, starting over past a maximum
//   FileExists   true when a regular file opens for reading
#pragma once

#include <cstdint>

// k := k + 1 (mod 256); k := reset when the result is above max (unsigned).
void CycleIndex(uint8_t& k, uint8_t max, uint8_t reset);

// Opens the file for reading, as the picture is opened everywhere, and closes it again. A
// file the user may read counts, read-only or not; anything that is no regular file (a
// directory, a device, a pipe, a socket) counts as missing.
bool FileExists(const char* name);
