// The refusals: each is one message and an exit code, printed and taken where the fault is
// found. Code names a refusal; the texts live in one table beside Refuse.
//   Refuse   print the refusal's lines and end the process
#pragma once

#include <cstdint>

enum class Refusal : uint8_t {
    FileNotFound,  // + name
    NotPcx,
    NotRle,
    Not256Colours,
    NoPixels,
    InvalidName,   // name +
    CannotCreate,  // + name
    NotVesa,
    ModeUnsupported,    // + mode number
    UnknownVesaResult,  // + status
    ModeSetFailed,      // + mode number
    TooLarge,
    NoPalette,
    PictureCutShort,
};

[[noreturn]] void Refuse(Refusal refusal);
[[noreturn]] void Refuse(Refusal refusal, const char* name);
[[noreturn]] void Refuse(Refusal refusal, uint32_t number);
