// The run-length stream of a VORK file: one walk over the canvas for both kinds of file. A
// protected file differs only in the count byte of each triple and in the end byte, so the
// walk takes the kind of stream as settled before it starts and computes those two bytes by
// it.
#include "common/files.h"
#include "common/helpers.h"
#include "encoding/conversion_state.h"
#include "encoding/protection.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

enum class StreamKind : uint8_t { Plain, Protected };

constexpr uint8_t FirstPasswordIndex = 1;
constexpr uint8_t ByteBits = 8;

// An ending run stores three bytes from pos on, at most ChunkFlushLevel, whatever its code.
static_assert(ChunkFlushLevel + 1 < ChunkBufferSize);

// The key byte of password byte k: the sum is taken whole, up to 510, before the reduction.
uint8_t TripleKey(uint8_t k) {
    return uint8_t((uint16_t(State.Password.Bytes[k]) + State.RunKey) % KeyModulus);
}

// The end byte of a protected stream checks the password against the place p of the last
// pixel in its chunk; here the sum is not reduced, only the result is cut to a byte.
uint8_t CheckByte(uint8_t k, uint16_t p) {
    uint16_t sum = uint16_t(State.Password.Bytes[k] + State.RunKey);
    return uint8_t((sum ^ (p % KeyModulus)) ^ StreamEndByte);
}

// The walk runs on locals and hands them back to State only around a flush: every byte
// stored into ChunkBuffer may alias any field of State, which would otherwise be reloaded
// after each store.
template <StreamKind Kind>
void EncodeStream() {
    constexpr bool scramble = Kind == StreamKind::Protected;
    const uint16_t lastX = uint16_t(State.PictureWidth - 1);
    const uint16_t lastY = uint16_t(State.PictureHeight - 1);
    const uint8_t escape = uint8_t(State.UnusedColour);
    const uint8_t passwordLength = State.Password.Length;
    uint8_t* const buffer = State.ChunkBuffer;  // buffer[pos - 1] is byte pos
    uint8_t k = FirstPasswordIndex;

    uint16_t pos = 1;
    uint8_t runColour = GetPixel(0, 0);
    uint8_t runLength = 1;
    uint8_t pixel = runColour;

    // One pixel of the walk: it joins the pending run, or the run ends and the pixel opens
    // the next. Both codes of an ending run go into the buffer, the literals and the triple
    // on the same three bytes, and pos keeps as many of them as the code has: a run of 1 or 2
    // keeps its colour once or twice, a longer run the triple. Choosing bytes instead of
    // branching keeps noise, where short runs and triples mix at random, from stalling the
    // walk. The bytes past pos stay within the buffer, as pos is at most ChunkFlushLevel here.
    auto step = [&](bool joins) {
        if (joins) {
            ++runLength;
            return;
        }
        const bool triple = runLength >= ShortestTriple;
        uint8_t count = runLength;
        if constexpr (scramble) {
            if (triple) {
                count = uint8_t(count ^ TripleKey(k));
                CycleIndex(k, passwordLength, FirstPasswordIndex);
            }
        }
        buffer[pos - 1] = triple ? escape : runColour;
        buffer[pos] = triple ? count : runColour;
        buffer[pos + 1] = runColour;
        pos = uint16_t(pos + (triple ? TripleBytes : runLength));
        runColour = pixel;
        runLength = 1;
        if (pos > ChunkFlushLevel) {
            State.ChunkPos = pos;
            FlushChunk();
            pos = State.ChunkPos;
        }
    };

    // Pixel 0 opens the first run; the walk reads pixels 1 to width * height - 1, row by
    // row, and stops once it has read the last one. The last pixel of a row never joins the
    // run before it, so each row ends with a step of its own. A canvas one pixel wide has
    // only such last pixels, and a canvas of one pixel has nothing more to read: its pixel
    // is the pending run of one that the close writes.
    for (uint16_t y = 0;; ++y) {
        for (uint16_t x = y == 0 ? 1 : 0; x < lastX; ++x) {
            pixel = GetPixel(x, y);
            step((pixel == runColour) & (runLength < LongestRun));
        }
        if (y != 0 || lastX != 0) {
            pixel = GetPixel(lastX, y);
            step(false);
        }
        if (y == lastY) break;
    }

    // The last pixel always stands alone: write it, then the end marker.
    const uint16_t p = pos;
    buffer[p - 1] = pixel;
    buffer[p] = escape;
    buffer[p + 1] = scramble ? CheckByte(k, p) : StreamEndByte;
    State.ChunkPos = uint16_t(p + 1 + EndMarkerBytes);

    State.WalkIndex = uint32_t(State.PictureWidth) * State.PictureHeight;
    State.WalkX = lastX;
    State.WalkY = lastY;
    State.Pixel = pixel;
    State.RunColour = runColour;
    State.RunLength = runLength;
    FlushChunk();
}

}  // namespace

void EncodePlain() { EncodeStream<StreamKind::Plain>(); }

void EncodeProtected() { EncodeStream<StreamKind::Protected>(); }

void FlushChunk() {
    uint16_t length = uint16_t(State.ChunkPos - 1);
    uint8_t count[ChunkLengthBytes] = {uint8_t(length), uint8_t(length >> ByteBits)};
    WriteBlock(State.Output, count, sizeof count, SiteChunk);
    WriteBlock(State.Output, State.ChunkBuffer, length, SiteChunk);
    State.ChunkPos = 1;
}
