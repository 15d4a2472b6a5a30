// The run-length stream of a VORK file: one walk over the canvas for both kinds of file. A
// protected file differs only in the count byte of each triple and in the end byte, so the
// walk takes the kind of stream as settled before it starts and computes those two bytes by
// it.
#include "common/conversion_state.h"
#include "common/files.h"
#include "encoding/protection.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

enum class StreamKind : uint8_t { Plain, Protected };

// The walk keeps the code of the pending run in the buffer while the run grows, so that a
// pixel costs the same whether it joins the run or not, and noise, where single pixels,
// pairs and triples follow each other at random, never stalls the walk on a branch. A run of
// 1 or 2 stands there as its literals. When its third pixel comes, the first two literals
// become the escape and the count and the third is the triple's colour; each further pixel
// rewrites the count. So the buffer holds the finished codes, then the pending one: pos, as
// the format counts it, is the first byte of the pending code, and a chunk ends there.
//
// Each pixel stores the escape and the run's new length where the triple starts, then the
// pixel on its own byte, the byte past the pending code. For a run of 1 or 2 the two go on
// the pixel's byte and the next one, and the pixel covers the escape; for a run of 4 or more
// the pixel's byte lies past the triple. What differs from case to case comes from the table
// and from two comparisons, not from branches.
constexpr uint8_t PendingCodeBytes = TripleBytes;  // the longest pending code
constexpr uint8_t StoredFromPixelByte = 2;         // the pixel's byte, and the count past it

// By the run's new length: where its triple starts, counted from the pixel's byte, and by
// how much the pending code grows (1 up to a run of ShortestTriple, then 0).
struct PixelStores {
    int8_t TripleFrom[LongestRun + 1];
    uint8_t Growth[LongestRun + 1];
};

constexpr PixelStores MakePixelStores() {
    PixelStores stores{};
    for (uint16_t length = 0; length <= LongestRun; ++length) {
        stores.TripleFrom[length] = length < ShortestTriple    ? 0
                                    : length == ShortestTriple ? int8_t(1 - TripleBytes)
                                                               : int8_t(-TripleBytes);
        stores.Growth[length] = length <= ShortestTriple;
    }
    return stores;
}

constexpr PixelStores Stores = MakePixelStores();

// Before a pixel the finished codes hold at most ChunkFlushLevel - 1 bytes, as a full chunk
// has gone out, and the pending code follows them; the pixel stores from the byte past it.
static_assert(ChunkFlushLevel - 1 + PendingCodeBytes + StoredFromPixelByte <= ChunkBufferSize);

// Pixels of a row read from the screen at once, and pixels joined in one turn of the loop,
// which is unrolled however the build weighs size against speed.
constexpr intptr_t PixelsPerTurn = 4;
uint8_t Stretch[StretchPixels];

// Whether a pixel joins the run is as good as random in a photo, so the walk must not branch
// on it. The compiler would give each outcome code of its own, though, once it sees what the
// choice leads to; an empty statement that claims to change the chosen value hides that, and
// the choice stays a conditional move.
template <typename Value>
inline Value Unseen(Value value) {
    asm("" : "+r"(value));
    return value;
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
    uint8_t* const buffer = State.ChunkBuffer;
    uint8_t k = FirstPasswordIndex;
    uint8_t key = scramble ? TripleKey(k) : 0;  // for the count of the pending run

    // Pixel 0 opens the first run. at is the byte past the pending code.
    uint8_t runColour = GetPixel(0, 0);
    uint8_t runLength = 1;
    uint8_t pixel = runColour;
    buffer[0] = runColour;
    uint8_t* at = buffer + 1;

    // One pixel: it joins the run when it equals the run's colour, else it opens a new run.
    // A run of LongestRun cannot grow: its length wraps to 0, taken as 1, and the pixel opens
    // a new run too. The pixel read last is always the run's colour, as a joining pixel
    // equals it. The password index moves on once a triple is finished.
    auto step = [&](bool equal) {
        const uint8_t kept = equal ? runLength : 0;
        uint8_t next;
        const bool wraps = __builtin_add_overflow(kept, uint8_t(1), &next);
        next = uint8_t(next + wraps);
        if constexpr (scramble) {
            if (next == 1 && runLength >= ShortestTriple) {
                CycleIndex(k, passwordLength, FirstPasswordIndex);
                key = TripleKey(k);
            }
        }
        uint8_t* const triple = at + Stores.TripleFrom[next];
        triple[0] = escape;
        triple[1] = scramble ? uint8_t(next ^ key) : next;
        at[0] = pixel;
        at += Stores.Growth[next];
        runLength = next;
        runColour = pixel;
    };

    // Pixels that may join the run, for a plain stream. While the run cannot reach
    // LongestRun, its length follows from the place where it began, so a pixel does not wait
    // for the length that the pixel before it worked out: only that place, kept or moved on,
    // passes from pixel to pixel. Each pixel stores as in step. A run at LongestRun goes
    // through step, which starts a new one.
    auto joinPlain = [&](const uint8_t* from, const uint8_t* const end) {
        while (from < end) {
            if (runLength == LongestRun) {
                pixel = *from++;
                step(pixel == runColour);
                continue;
            }
            const intptr_t count =
                end - from < LongestRun - runLength ? end - from : intptr_t(LongestRun - runLength);
            intptr_t begin = -intptr_t(runLength);  // the run's first pixel, counted from from
            uint8_t last = runColour;
            uintptr_t length = runLength;
            auto join = [&](intptr_t i) __attribute__((always_inline)) {
                const uint8_t next = from[i];
                begin = Unseen(next == last ? begin : i);
                last = next;
                length = uintptr_t(i - begin + 1);
                uint8_t* const triple = at + Stores.TripleFrom[length];
                triple[0] = escape;
                triple[1] = uint8_t(length);
                at[0] = next;
                at += Stores.Growth[length];
            };
            intptr_t i = 0;
            for (; i + PixelsPerTurn <= count; i += PixelsPerTurn) {
#pragma GCC unroll 4
                for (intptr_t k = 0; k < PixelsPerTurn; ++k) join(i + k);
            }
            for (; i < count; ++i) join(i);
            from += count;
            runLength = uint8_t(length);
            runColour = last;
            pixel = last;
        }
    };

    // A chunk ends once the finished codes fill ChunkFlushLevel bytes; the pending code moves
    // to the start of the next chunk.
    auto flushWhenFull = [&] {
        const uint8_t pending = runLength < PendingCodeBytes ? runLength : PendingCodeBytes;
        uint8_t* const pendingCode = at - pending;  // buffer[pos - 1]
        if (pendingCode - buffer < ChunkFlushLevel) return;
        State.ChunkPos = uint16_t(pendingCode - buffer + 1);
        FlushChunk();
        for (uint8_t i = 0; i < pending; ++i) buffer[i] = pendingCode[i];
        at = buffer + pending;
    };

    // The walk reads pixels 1 to width * height - 1, row by row, a stretch at a time, and
    // stops once it has read the last one. The last pixel of a row never joins the run before
    // it, so each row ends with a step of its own. A canvas one pixel wide has only such last
    // pixels, and a canvas of one pixel has nothing more to read: its pixel is the pending run
    // of one that the close ends.
    //
    // A pixel moves at on by one byte at most, and pos stays behind at, so no chunk can fill
    // up while at stays within ChunkFlushLevel bytes. The walk goes on for as many pixels as
    // at has room, at least one, and only then tests for a full chunk.
    for (uint16_t y = 0;; ++y) {
        for (uint32_t x = y == 0 ? 1 : 0; x <= lastX;) {
            const uint16_t count =
                uint16_t(lastX + 1 - x < StretchPixels ? lastX + 1 - x : StretchPixels);
            GetSpan(uint16_t(x), y, count, Stretch);
            x += count;
            const bool holdsLast = x == uint32_t(lastX) + 1;
            const uint8_t* from = Stretch;
            const uint8_t* const joinEnd = Stretch + count - holdsLast;
            while (from < joinEnd) {
                const uint16_t used = uint16_t(at - buffer);
                const uint16_t room = used < ChunkFlushLevel ? uint16_t(ChunkFlushLevel - used) : 1;
                const uint8_t* const end = joinEnd - from > room ? from + room : joinEnd;
                if constexpr (scramble) {
                    for (; from < end; ++from) {
                        pixel = *from;
                        step(pixel == runColour);
                    }
                } else {
                    joinPlain(from, end);
                    from = end;
                }
                flushWhenFull();
            }
            if (holdsLast) {
                pixel = *joinEnd;
                step(false);
                flushWhenFull();
            }
        }
        if (y == lastY) break;
    }

    // The last pixel always stands alone, the pending run of one, at p: the end marker
    // follows it.
    const uint16_t p = uint16_t(at - buffer);
    at[0] = escape;
    at[1] = scramble ? CheckByte(k, p) : StreamEndByte;
    State.ChunkPos = uint16_t(p + 1 + EndMarkerBytes);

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
