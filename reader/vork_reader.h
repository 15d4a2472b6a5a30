// The reader of VORK picture files: the writer's layout (encoding/vork_file.h) checked rule
// by rule.
//   ReadVorkHeader   the fixed part: size, palette (unscrambled when protected), escape
//   ReadVorkStream   the chunks, one at a time, expanded into rows of pixels
//   VorkFaultText    what a fault says, for a message
//
// The caller opens the file and keeps the handle; both procedures read it from the place
// they need, so a file can be read twice. A protected file is read with its password, of 2
// bytes or more, given to ReadVorkHeader and kept by the caller until ReadVorkStream has
// read the stream: the keys come from KeysOf, exactly as the writer has them, and the
// reader forgets them when the stream is read. The caller clears the password itself.
//
// Two kinds of rule. The layout reads the same whatever the password: the magic, the size,
// the escape word, the chunk lengths against the format's ranges and the file's end, codes
// that stay within their chunk, and the end marker as the last two bytes of the chunk that
// ends the file, right after the last pixel as a literal. A chunk shorter than a full one is the
// last, so bytes after it are a fault of their own. What the password decides comes on top: palette
// levels of 0 to 63, triple counts of 3 to 255, exactly width x height pixels with no run past the
// canvas, and the end byte. In a protected file every fault of that kind reads as a wrong password.
//
// Reading is bounded by the file: every chunk is checked against the bytes left before it is
// read, at most LongestChunk bytes are held at a time, and the codes of a chunk are taken
// once each. A layout fault ends the reading where it is found. After a fault of the second
// kind no more rows are given out, but the layout is still read to the end of the file, so
// that the numbers of Reading describe the whole file and a damaged layout wins.
#pragma once

#include <cstdint>

#include "common/conversion_state.h"
#include "encoding/vork_file.h"
#include "platform/platform.h"

constexpr uint8_t HighestPaletteLevel = 63;                 // a VGA DAC level has 6 bits
constexpr uint16_t ShortestLastChunk = 1 + EndMarkerBytes;  // the last pixel and the end marker

enum class VorkFault : uint8_t {
    None,
    // The layout.
    ReadFailed,
    ShortFile,
    NotVork,
    NoPixels,
    EscapeAbove255,
    NoStream,
    ChunkLength,
    ChunkPastEnd,
    BytesAfterLastChunk,
    SplitCode,
    RunOfEscape,
    NoEndMarker,
    LastPixelInRun,
    // What the password decides.
    PaletteLevel,
    ShortRun,
    RunPastCanvas,
    TooManyPixels,
    TooFewPixels,
    EndMarkerWrong,
    WrongPassword,
};

struct VorkReading {
    bool Protected;
    uint32_t FileBytes;
    uint16_t Width;
    uint16_t Height;
    uint16_t Escape;                // the escape word as stored
    uint8_t Palette[PaletteBytes];  // 6-bit levels, unscrambled

    // Set by the caller between the two procedures, both optional: Row has room for Width
    // pixels, and TakeRow is called with it once each row is complete, rows 0 to Height - 1
    // in order. Rows are given out as they complete, so only a stream that ends without a
    // fault has given out a picture.
    uint8_t* Row;
    void (*TakeRow)(uint16_t y, const uint8_t* row);

    // What the stream holds.
    uint32_t Chunks;
    uint32_t StreamBytes;  // the sum of the chunk lengths
    uint32_t Literals;
    uint32_t Triples;  // escape triples; the end marker is not one
    bool ColourUsed[ColourCount];
    uint8_t EndByte;
    // The first fault of what the password decides, as found, before a protected file
    // turns it into WrongPassword.
    VorkFault StreamFault;

    uint8_t Chunk[LongestChunk];
};

extern VorkReading Reading;

// Resets Reading; reads the file's size and its fixed part, as a protected file when password
// is given (else nullptr). Only layout faults come back: a palette level above 63 is kept in
// StreamFault for ReadVorkStream to report.
VorkFault ReadVorkHeader(FileHandle file, const PasswordText* password);
// After ReadVorkHeader without a fault: the chunks to the end of the file. A layout fault
// comes first, then the stream's own fault (WrongPassword in a protected file).
VorkFault ReadVorkStream(FileHandle file);

const char* VorkFaultText(VorkFault fault);
