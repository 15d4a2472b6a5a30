// The run-wide record of the converter, which every subsystem may include: picture size and
// display choice, the password and its keys, the palette, the chunk buffer of the encoder,
// the open output file and the two file lengths of the report. Everything starts at zero.
// The header check fills the picture size and display choice, the driver the mode and the
// output, the password dialogue the password and keys, the decoder the palette, the escape
// search the unused colour and the encoder the chunk buffer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint16_t PaletteBytes = 768;  // 256 entries of red, green, blue (6-bit levels)
constexpr uint16_t ChunkBufferSize = 32000;
constexpr uint16_t ColourCount = 256;      // the colour indexes of a pixel byte
constexpr uint16_t NoUnusedColour = 2000;  // every colour index occurs in the canvas
constexpr uint8_t ByteBits = 8;            // of the words the files hold, low byte first

struct PasswordText {
    uint8_t Length;
    uint8_t Bytes[256];  // Bytes[1] .. Bytes[Length]; Bytes[0] is unused
};

struct ConversionState {
    uint16_t PictureWidth;
    uint16_t PictureHeight;
    uint16_t VesaMode;   // VBE mode number, 0 until chosen
    uint32_t SizeClass;  // 0-5; 0 gets the 320x200 warning
    uint16_t UnusedColour;
    bool ProtectMode;
    PasswordText Password;
    uint8_t RunKey;
    uint8_t PaletteKey;
    uint8_t Palette[PaletteBytes];

    // Encoder: ChunkBuffer holds stream bytes 1 .. ChunkPos - 1 of the chunk being built
    // (ChunkBuffer[i - 1] is byte i).
    uint8_t ChunkBuffer[ChunkBufferSize];
    uint16_t ChunkPos;

    FileHandle Output;
    int32_t PcxLength;
    int32_t VorkLength;
};

extern ConversionState State;
