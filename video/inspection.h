// What tests see of video/ beyond frame_buffer.h: the addressing rule that PutPixel and
// GetPixel follow inline, and the pages the card's memory holds in the mode set, which the
// converter itself never asks for.
//   PixelAddress   bank and window offset of a pixel
//   CountPages     whole screens of the mode set that the card's memory holds
#pragma once

#include <cstdint>

struct PixelPlace {
    uint8_t Bank;
    uint16_t Offset;
};

PixelPlace PixelAddress(uint16_t x, uint16_t y);

// The video memory in KiB (16 bits, as the card reports it) over the screen in whole
// thousands of bytes. A screen under 1000 bytes counts as holding no pages.
uint16_t CountPages();
