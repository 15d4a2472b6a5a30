// DOS error numbers for POSIX errors, so that a failure reads the same on every platform.
#pragma once

#include <cstdint>

constexpr uint16_t DosWriteFault = 29;
constexpr uint16_t DosReadFault = 30;

// The DOS number for errno value error; fallback where no DOS error fits.
uint16_t DosErrorOf(int error, uint16_t fallback);
