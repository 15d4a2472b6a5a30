// The palette and the return to text mode: card services that need no video state.
#include "video/frame_buffer.h"
#include "video/vbe.h"

// All at once, without waiting for the vertical retrace; the DAC advances its index itself.
void LoadPalette(const uint8_t* palette) {
    SysPortWrite(DacIndexPort, 0);
    for (uint16_t i = 0; i < DacBytes; ++i) SysPortWrite(DacDataPort, palette[i]);
}

void TextMode() {
    VideoRegisters registers = {BiosTextMode, 0, 0, 0};
    SysVideoBios(registers, nullptr);
}
