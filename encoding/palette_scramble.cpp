// The palette of a protected file: every byte but the last two mixed with the palette key
// and the password.
#include "common/conversion_state.h"
#include "encoding/protection.h"

void ScramblePalette() {
    uint8_t k = FirstPasswordIndex;
    for (uint16_t i = 0; i < ScrambledPaletteBytes; ++i) {
        uint8_t shifted = uint8_t(State.Palette[i] + State.PaletteKey);
        State.Palette[i] = uint8_t(shifted ^ State.Password.Bytes[k]);
        CycleIndex(k, State.Password.Length, FirstPasswordIndex);
    }
}
