// The helpers every subsystem shares.
//   CycleIndex   advance a 1-based byte index, starting over past a maximum
//   FileExists   true when a file opens with read and write access
#pragma once

#include <cstdint>

// k := k + 1 (mod 256); k := reset when the result is above max (unsigned).
void CycleIndex(uint8_t& k, uint8_t max, uint8_t reset);

// Opens the file the way every existing file is opened (read and write) and closes it again;
// a read-only file therefore counts as missing.
bool FileExists(const char* name);
