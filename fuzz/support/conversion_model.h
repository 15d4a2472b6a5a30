// What one run of munk must give for a PCX file and the keys typed, worked out from the
// file formats, the dialogue and the emulated card alone, sharing no code with the converter:
// the password the dialogue accepts, the header's verdict, the canvas and its fit to the
// display, the pixels the decoder paints into video memory, the palette and the escape.
//   ModelCard          16 MiB standing for the card's video memory, zero until painted
//   ModelConversion    the outcome of a run, painting the model card as the decoder must
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

class ModelCard {
   public:
    ModelCard();
    // Every byte back to zero; costs only the pages painted since the last clear.
    void Clear();
    uint8_t& At(uint32_t address) { return Memory[address]; }
    // The first address at which card differs, or -1; pages neither side has touched hold
    // zeros on both and are skipped.
    int64_t FirstDifference(const uint8_t* card) const;

   private:
    uint8_t* Memory;
    mutable std::vector<unsigned char> ModelPages;  // for mincore: which pages are resident
    mutable std::vector<unsigned char> CardPages;
};

enum class Outcome : uint8_t {
    // Each outcome but the last leaves an existing output exactly as it was, and no output
    // where there was none.
    EndsBeforeOutput,  // a refusal of the header, a short file, input ending at the prompt
    DisplayRefuses,    // the mode or the canvas does not fit
    CutShort,          // the pixel data ends before the last row: exit code 2
    AllColours,        // no colour is left for the escape: exit code 6
    Converts,          // exit code 0 and the whole VORK file
};

struct ConversionModel {
    Outcome Result;
    Bytes Password;  // the accepted password, in protected mode
    uint16_t Width;  // the canvas
    uint16_t Height;
    uint16_t ScanLineBytes;  // of the display, once the canvas is fitted
    bool HasPalette;         // the file ends with the palette trailer
    Bytes Palette;           // 768 6-bit levels; zeros without the trailer
    uint16_t Escape;         // the lowest colour the canvas lacks
};

constexpr uint32_t ModelCardBytes = 1u << 24;  // the emulated card's video memory

// card starts cleared and ends with the screen the decoder must leave.
ConversionModel ModelConversion(const Bytes& pcx, const Bytes& keys, bool protect, ModelCard& card);

// The model card's byte for canvas pixel (x, y).
inline uint32_t ModelAddress(const ConversionModel& model, uint32_t x, uint32_t y) {
    return (y * model.ScanLineBytes + x) & (ModelCardBytes - 1);
}
