// Writing VORK picture files.
//
//   offset 0    6 bytes  "VORKV3"
//   offset 6    2        width
//   offset 8    2        height
//   offset 10   768      palette, 6-bit levels (scrambled in protected files)
//   offset 778  2        escape: a colour index that no pixel of the canvas has
//   offset 780  ...      chunks: a 16-bit count L, then L bytes of the stream
//
// Words are little-endian. The stream codes a run of length 1 or 2 as literal pixel bytes
// and a run of 3 to 255 as the triple escape, length, colour. It ends with the last pixel
// as a literal and the end marker: escape, 1 (protected files: escape, check byte). A code
// never spans two chunks; every chunk but the last holds 31996 to 31998 bytes, the last 3 to
// 31998. The file is 780 bytes plus 2 + L for every chunk.
//
//   WriteMagic, WriteSize, WritePalette, WriteEscape   the fixed part, in file order
//   FindUnusedColour                                   the lowest colour not in the canvas
//   EncodePlain                                        the stream of an unprotected file
//   EncodeProtected                                    the stream of a protected file
//   FlushChunk                                         write the chunk buffer as one chunk
#pragma once

#include <cstdint>

#include "common/conversion_state.h"

constexpr char VorkMagic[6] = {'V', 'O', 'R', 'K', 'V', '3'};
constexpr uint16_t VorkSizeBytes = 4;    // width and height
constexpr uint16_t VorkEscapeBytes = 2;  // UnusedColour as a word
constexpr uint16_t VorkFixedBytes = 780;
static_assert(VorkFixedBytes == sizeof VorkMagic + VorkSizeBytes + PaletteBytes + VorkEscapeBytes);

constexpr uint16_t ChunkLengthBytes = 2;  // L, ahead of every chunk

// Run lengths: 1 and 2 go out as literals, 3 to 255 as a triple whose count is one byte.
constexpr uint8_t ShortestTriple = 3;
constexpr uint8_t LongestRun = 255;
constexpr uint8_t TripleBytes = 3;
constexpr uint8_t LongestCode = TripleBytes;

// The end marker is the escape and the length of the last run: the last pixel of the canvas
// always forms a run of its own, so that length is 1. Below ShortestTriple, it never reads
// as a triple.
constexpr uint8_t StreamEndByte = 1;
constexpr uint8_t EndMarkerBytes = 2;
static_assert(StreamEndByte < ShortestTriple);

// A chunk goes out as soon as it holds ChunkFlushLevel bytes or more after a pixel. It held
// at most ChunkFlushLevel - 1 before that pixel, which adds one code at most; the close adds
// the last pixel and the end marker. Either way the buffer never holds more than 31998 bytes,
// so an append checks nothing.
constexpr uint16_t ChunkFlushLevel = 31996;
constexpr uint16_t LongestChunk = ChunkFlushLevel - 1 + LongestCode;
static_assert(LongestChunk == ChunkFlushLevel - 1 + 1 + EndMarkerBytes);
static_assert(LongestChunk <= ChunkBufferSize);

void WriteMagic();
void WriteSize();
void WritePalette();
void WriteEscape();

void FindUnusedColour();
void EncodePlain();
void EncodeProtected();
void FlushChunk();
