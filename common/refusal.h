// The refusals: each is one message and an exit code, printed and taken where the fault is
// found. Code names a refusal; the texts live in one table beside Refuse.
//   Refuse          print the refusal's lines and end the process
//   EndOnRefusal    take a held refusal, if there is one
//   DescribeRefusal a held refusal's line as text, for a caller that tells it its own way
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
    None,  // nothing refused; has no text
};

// A refusal that the procedure finding it hands back to its caller instead of taking it.
// Number is what the message names (a mode or a VBE status) when Numbered.
struct HeldRefusal {
    Refusal Reason;
    bool Numbered;
    uint32_t Number;
};

constexpr HeldRefusal NoRefusal = {Refusal::None, false, 0};

[[noreturn]] void Refuse(Refusal refusal);
[[noreturn]] void Refuse(Refusal refusal, const char* name);
[[noreturn]] void Refuse(Refusal refusal, uint32_t number);

// Ends the process as Refuse does when held names a refusal; returns when it is NoRefusal.
void EndOnRefusal(const HeldRefusal& held);
// The refusal's line, without its end of line and its blank lines, NUL-terminated in text;
// cut short when it does not fit. Capacity is at least 1.
void DescribeRefusal(const HeldRefusal& held, char* text, uint16_t capacity);
