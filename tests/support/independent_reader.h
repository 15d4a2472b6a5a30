// A VORK reader for the tests, written from the file format alone and sharing no code with
// the converter: it checks the fixed part, expands the chunked stream into pixels and, for
// protected files, unscrambles the palette and the triple counts and verifies the check byte.
//   ReadVork            read an unprotected file
//   ReadProtectedVork   read a protected file with its password
//   VorkKeysOf          the two key bytes of a password, as a reader derives them
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

struct VorkImage {
    std::string Error;  // empty when the whole file reads back cleanly, else the first fault
    uint16_t Width = 0;
    uint16_t Height = 0;
    Bytes Palette;                       // 768 bytes, unscrambled when read with a password
    uint16_t Escape = 0;                 // the escape word as stored
    std::vector<uint16_t> ChunkLengths;  // L of every chunk, in file order
    Bytes Stream;                        // the stream bytes of all chunks joined, as stored
    Bytes Pixels;                        // what the stream expands to, row-major
    uint32_t Triples = 0;                // escape triples in the stream
    uint8_t EndByte = 0;                 // the byte after the escape of the end marker
};

// Reads as far as the file allows; Error names the first thing that is wrong: a short or
// mislabelled fixed part, a chunk running past the end of the file, a code split between two
// chunks, a triple count outside 3-255 or beyond the pixels left, anything but the end
// marker right after width x height pixels, a last pixel that is not a literal right before
// the marker, a wrong end byte, or bytes after the marker.
VorkImage ReadVork(const Bytes& file);
VorkImage ReadProtectedVork(const Bytes& file, const Bytes& password);

struct VorkKeys {
    uint8_t Run;
    uint8_t Palette;
};

VorkKeys VorkKeysOf(const Bytes& password);  // password of 2 or more bytes
