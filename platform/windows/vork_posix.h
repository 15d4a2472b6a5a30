// What vork's sources take from POSIX beyond what MinGW's C runtime declares, for vork.exe.
#pragma once

#include <io.h>

// The file's data on the disk before it takes its name.
inline int fsync(int descriptor) { return _commit(descriptor); }
