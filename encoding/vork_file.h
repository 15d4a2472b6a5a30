// Writing VORK picture files.
//
//   offset 0    6 bytes  "VORKV3"
//   offset 6    2        width
//   offset 8    2        height
//   offset 10   768      palette, 6-bit levels (scrambled in protected files)
//   offset 778  2        escape: a colour index that no pixel of the canvas has
//   offset 780  ...      chunks: a 16-bit count L, then L bytes of the stream
//
// The stream codes a run of length 1 or 2 as literal pixel bytes and a run of 3 to 255 as
// the triple escape, length, colour. It ends with the last pixel as a literal and the end
// marker: escape, 1 (protected files: escape, check byte). A code never spans two chunks;
// every chunk but the last holds 31996 to 31998 bytes.
//
//   WriteMagic, WriteSize, WritePalette, WriteEscape   the fixed part, in file order
//   FindUnusedColour                                   the lowest colour not in the canvas
//   EncodePlain                                        the stream of an unprotected file
//   EncodeProtected                                    the stream of a protected file
//   FlushChunk                                         write the chunk buffer as one chunk
#pragma once

#include <cstdint>

constexpr char VorkMagic[6] = {'V', 'O', 'R', 'K', 'V', '3'};
constexpr uint16_t VorkFixedBytes = 780;

void WriteMagic();
void WriteSize();
void WritePalette();
void WriteEscape();

void FindUnusedColour();
void EncodePlain();
void EncodeProtected();
void FlushChunk();
