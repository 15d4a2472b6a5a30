// DOS error numbers for POSIX errors, so that a failure reads the same on every platform.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint16_t DosWriteFault = 29;
constexpr uint16_t DosReadFault = 30;

// The DOS number for errno value error; fallback where no DOS error fits.
uint16_t DosErrorOf(int error, uint16_t fallback);

// Hands out fd as a handle; one that does not fit a handle is closed, status 4.
uint16_t KeepHandle(int fd, FileHandle& handle);
