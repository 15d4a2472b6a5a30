#include "common/refusal.h"

#include "common/bytes.h"
#include "common/console.h"
#include "platform/platform.h"

namespace {

// A refusal's message is Before, then the name or number it carries, then After, on one line.
// The exit codes group the refusals: 2 the input is no usable PCX file (or there is no VBE),
// 3 a PCX kind the converter does not handle (or a mode the card lacks), 4 and 5 the output
// or the display.
struct RefusalText {
    bool BlankBefore;
    const char* Before;
    const char* After;
    bool BlankAfter;
    uint8_t ExitCode;
};

constexpr RefusalText RefusalTexts[] = {
    /* FileNotFound      */ {true, "File not found: ", "", true, 2},
    /* NotPcx            */ {true, "No PCX File!!!", "", false, 2},
    /* NotRle            */ {true, "The file must be RLE compressed!", "", false, 3},
    /* Not256Colours     */ {true, "Only 256 Colour Files are supported...", "", false, 3},
    /* NoPixels          */ {true, "The picture has no pixels!", "", false, 2},
    /* InvalidName       */ {false, "", " is not a valid name!", false, 4},
    /* CannotCreate      */ {false, "Cannot create ", "", false, 5},
    /* NotVesa           */ {false, "This is not a Vesa bios compliant display", "", false, 2},
    /* ModeUnsupported   */ {false, "Vesa mode:", " is not supported by this display", false, 3},
    /* UnknownVesaResult */ {false, "Unknown VESA function result:", "", false, 4},
    /* ModeSetFailed     */ {false, "Couldn't initialize VESA Mode ", "", false, 4},
    /* TooLarge          */ {false, "The picture is too large for this display!", "", false, 4},
    /* NoPalette         */ {true, "The PCX file has no 256 colour palette!", "", false, 3},
    /* PictureCutShort   */ {true, "The PCX file ends inside its picture!", "", false, 2},
};
static_assert(sizeof RefusalTexts / sizeof RefusalTexts[0] == uint8_t(Refusal::None));

const RefusalText& TextOf(Refusal refusal) { return RefusalTexts[uint8_t(refusal)]; }

void WriteOpening(const RefusalText& text) {
    if (text.BlankBefore) WriteBlankLine();
    WriteText(text.Before);
}

[[noreturn]] void WriteClosingAndExit(const RefusalText& text) {
    WriteLine(text.After);
    if (text.BlankAfter) WriteBlankLine();
    EndProcess(text.ExitCode);
}

// Appends text to line from length on, as far as capacity leaves room for the NUL.
void Append(char* line, uint16_t& length, uint16_t capacity, const char* text, uint16_t count) {
    for (uint16_t i = 0; i < count && length + 1 < capacity; ++i) line[length++] = text[i];
}

}  // namespace

void Refuse(Refusal refusal) {
    const RefusalText& text = TextOf(refusal);
    WriteOpening(text);
    WriteClosingAndExit(text);
}

void Refuse(Refusal refusal, const char* name) {
    const RefusalText& text = TextOf(refusal);
    WriteOpening(text);
    WriteText(name);
    WriteClosingAndExit(text);
}

void Refuse(Refusal refusal, uint32_t number) {
    const RefusalText& text = TextOf(refusal);
    WriteOpening(text);
    WriteDecimal(number);
    WriteClosingAndExit(text);
}

void EndOnRefusal(const HeldRefusal& held) {
    if (held.Reason == Refusal::None) return;
    if (held.Numbered) Refuse(held.Reason, held.Number);
    Refuse(held.Reason);
}

void DescribeRefusal(const HeldRefusal& held, char* text, uint16_t capacity) {
    uint16_t length = 0;
    if (held.Reason != Refusal::None) {
        const RefusalText& parts = TextOf(held.Reason);
        Append(text, length, capacity, parts.Before, TextLength(parts.Before));
        if (held.Numbered) {
            char digits[DecimalCapacity];
            uint8_t count = FormatDecimal(held.Number, digits);
            Append(text, length, capacity, digits + DecimalCapacity - count, count);
        }
        Append(text, length, capacity, parts.After, TextLength(parts.After));
    }
    text[length] = '\0';
}
