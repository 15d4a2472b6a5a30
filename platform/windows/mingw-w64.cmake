# Cross-building munk.exe and vork.exe for 64-bit Windows with Debian's MinGW-w64 (the package
# g++-mingw-w64-x86-64): cmake -DCMAKE_TOOLCHAIN_FILE=platform/windows/mingw-w64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MUNK_MINGW_PREFIX x86_64-w64-mingw32)
# The win32 thread model: no libwinpthread DLL to carry beside the programs.
find_program(CMAKE_CXX_COMPILER NAMES ${MUNK_MINGW_PREFIX}-g++-win32 ${MUNK_MINGW_PREFIX}-g++)
find_program(CMAKE_C_COMPILER NAMES ${MUNK_MINGW_PREFIX}-gcc-win32 ${MUNK_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${MUNK_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MUNK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
