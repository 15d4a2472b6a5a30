// What vork's sources take from POSIX beyond what MinGW's C runtime declares, for vork.exe.
#pragma once

#include <fcntl.h>
#include <io.h>

// The file's data on the disk before it takes its name.
inline int fsync(int descriptor) { return _commit(descriptor); }
// A pipe of the C runtime's, in binary mode, with a page for its buffer.
inline int pipe(int ends[2]) { return _pipe(ends, 4096, _O_BINARY); }
