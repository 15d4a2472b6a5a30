// The run-wide record of the converter: picture size and display choice, the password and
// its keys, the palette, the chunk buffer of the encoder with its walk state, the open
// output file and the two file lengths of the report. Everything starts at zero.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint16_t PaletteBytes = 768;  // 256 entries of red, green, blue (6-bit levels)
constexpr uint16_t ChunkBufferSize = 32000;
constexpr uint16_t ColourCount = 256;      // the colour indexes of a pixel byte
constexpr uint16_t NoUnusedColour = 2000;  // every colour index occurs in the canvas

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
    uint32_t WalkIndex;  // row-major index of the pixel read next
    uint16_t WalkX;
    uint16_t WalkY;
    uint8_t Pixel;
    uint8_t RunColour;
    uint8_t RunLength;
    bool ColourUsed[ColourCount];

    FileHandle Output;
    int32_t PcxLength;
    int32_t VorkLength;
};

extern ConversionState State;
