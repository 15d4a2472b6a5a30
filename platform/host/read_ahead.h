// Reading ahead in an input file, so that the core's small reads of a large file cost one
// system call per ReadAheadBytes rather than one each.
//   ReadAheadStart   a regular file just opened for reading is read ahead from here on
//   ReadAheadOf      the read-ahead of a descriptor, or nullptr when it is read directly
//   ReadAheadRead    SysReadFile's read, from the bytes held where they are still the file's
//   ReadAheadSeek    the next read starts at a new place
//   ReadAheadEnd     the descriptor is about to close
//
// A read gives what the direct read gives: the bytes, the count, EOF and read errors at the
// same call with the same error number. The file's present end is taken at every read, so a
// file that grows or shrinks while it is read reads as it does directly. Bytes rewritten in
// place after they were read ahead are the one difference: the read gives them as they
// were, as a direct read would had the rewrite come a moment later.
#pragma once

#include <cstdint>

struct ReadAhead;

void ReadAheadStart(int fd);
ReadAhead* ReadAheadOf(int fd);
uint16_t ReadAheadRead(ReadAhead& ahead, void* buffer, uint16_t count, uint16_t& got);
void ReadAheadSeek(ReadAhead& ahead, uint32_t position);
void ReadAheadEnd(int fd);
