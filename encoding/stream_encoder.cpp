// The run-length stream of a VORK file: one walk over the canvas for both kinds of file. A
// protected file differs only in the count byte of each triple and in the end byte, so the
// walk takes the kind of stream as settled before it starts and computes those two bytes by
// it.
//
// The walk goes over each row a stretch at a time and keeps the pending run, its colour and
// length, apart from the buffer. Three loops do the work: one takes the pixels that join the
// pending run, one finds where the next run of three or more begins, and the pixels before
// it go to the buffer as they stand, since every run among them is a literal or a pair. The
// first two read a window of pixels at a time into masks of where runs end and where runs of
// three begin, which answer every search within the window (span_scan.h).
#include "common/conversion_state.h"
#include "common/files.h"
#include "common/vector_path.h"
#include "encoding/protection.h"
#include "encoding/span_scan.h"
#include "encoding/vork_file.h"
#include "video/frame_buffer.h"

namespace {

enum class StreamKind : uint8_t { Plain, Protected };

// A row's stretch when the screen hands it over in a buffer.
uint8_t* const Stretch = StretchBuffer;

// The walk's state lives in locals of the walk, not in State, since every byte stored into
// ChunkBuffer may alias a field of State, which would then be reloaded after each store.
struct Walk {
    uint8_t* At;  // the next free byte of ChunkBuffer: pos as the format counts it, less 1
    uint8_t Escape;
    uint8_t RunColour;  // the pending run: every pixel read so far that is not yet coded
    uint8_t RunLength;  // 1 to LongestRun
    uint8_t PasswordLength;
    uint8_t K;    // protected: the password index of the next triple
    uint8_t Key;  // and the key byte of its count
};

uint16_t ChunkUsed(const Walk& walk) { return uint16_t(walk.At - State.ChunkBuffer); }

// A chunk goes out once it holds ChunkFlushLevel bytes; the pending run is not in it.
void FlushWhenFull(Walk& walk) {
    if (ChunkUsed(walk) < ChunkFlushLevel) return;
    State.ChunkPos = uint16_t(ChunkUsed(walk) + 1);
    FlushChunk();
    walk.At = State.ChunkBuffer;
}

// Codes the pending run: a run of 1 or 2 as its literals, a longer one as a triple.
template <StreamKind Kind>
void EndRun(Walk& walk) {
    const uint8_t length = walk.RunLength;
    if (length < ShortestTriple) {
        walk.At[0] = walk.RunColour;
        walk.At[1] = walk.RunColour;
        walk.At += length;
    } else {
        walk.At[0] = walk.Escape;
        walk.At[1] = Kind == StreamKind::Protected ? uint8_t(length ^ walk.Key) : length;
        walk.At[2] = walk.RunColour;
        walk.At += TripleBytes;
        if constexpr (Kind == StreamKind::Protected) {
            CycleIndex(walk.K, walk.PasswordLength, FirstPasswordIndex);
            walk.Key = TripleKey(walk.K);
        }
    }
    FlushWhenFull(walk);
}

// Pixels that are literals and pairs, every run among them complete, go out as they stand,
// as many as the chunk has room for at a time. A pair is one code and never split: when the
// room ends after its first pixel, its second goes into the same chunk. The pixels go a
// block at a time where the last block stays within the piece and the buffer.
void PutLiterals(Walk& walk, const uint8_t* from, const uint8_t* to, const uint8_t* end) {
    while (from < to) {
        const uint16_t room = uint16_t(ChunkFlushLevel - ChunkUsed(walk));
        uint16_t count = to - from < room ? uint16_t(to - from) : room;
        if (from + count < to && from[count - 1] == from[count]) ++count;
        if (end - from >= count + ScanBlockBytes &&
            ChunkUsed(walk) + count + ScanBlockBytes <= ChunkBufferSize) {
            for (uint16_t i = 0; i < count; i = uint16_t(i + ScanBlockBytes)) {
                __builtin_memcpy(walk.At + i, from + i, ScanBlockBytes);
            }
        } else {
            for (uint16_t i = 0; i < count; ++i) walk.At[i] = from[i];
        }
        walk.At += count;
        from += count;
        FlushWhenFull(walk);
    }
}

// The pixels from `from` on that join the pending run, up to its longest length.
const uint8_t* JoinRun(Walk& walk, const ScanWindow& window, const uint8_t* from,
                       const uint8_t* end) {
    const uint8_t room = uint8_t(LongestRun - walk.RunLength);
    const uint8_t* const stop = end - from < room ? end : from + room;
    const uint8_t* const to = EndOfRun(window, from, stop, walk.RunColour);
    walk.RunLength = uint8_t(walk.RunLength + (to - from));
    return to;
}

// Where the literals from `from` on end: at the first run of three or more, or before the
// last two pixels of the piece, which may join pixels after it; a pair is not cut there.
template <WindowFiller Fill>
const uint8_t* EndOfLiterals(ScanWindow& window, const uint8_t* from, const uint8_t* end) {
    const uint8_t* to = FirstOfThree<Fill>(window, from, end);
    if (to != end) return to;
    to = end - from > 2 ? end - 2 : from;
    if (to > from && to[-1] == to[0]) --to;
    return to;
}

// Every pixel of [from, end) joins the pending run or ends it; none of them ends its row.
template <StreamKind Kind, WindowFiller Fill>
void EncodePixelsWith(Walk& walk, const uint8_t* from, const uint8_t* const end) {
    ScanWindow window = {nullptr, 0, 0};
    while (true) {
        from = JoinRun(walk, window, from, end);
        if (from == end) return;
        EndRun<Kind>(walk);
        const uint8_t* const literalsEnd = EndOfLiterals<Fill>(window, from, end);
        PutLiterals(walk, from, literalsEnd, end);
        walk.RunColour = *literalsEnd;
        walk.RunLength = 1;
        from = literalsEnd + 1;
    }
}

#if MUNK_WIDER_VECTORS
// The walk over a stretch with the windows of each width of vector, the one to take chosen
// once per stream. Each is the same walk, compiled whole for its instructions.
template <StreamKind Kind>
using PixelEncoder = void (*)(Walk&, const uint8_t*, const uint8_t*);

template <StreamKind Kind>
[[gnu::flatten]] void EncodeWords(Walk& walk, const uint8_t* from, const uint8_t* end) {
    EncodePixelsWith<Kind, FillWindow>(walk, from, end);
}

template <StreamKind Kind>
[[gnu::target("avx2"), gnu::flatten]] void EncodeAvx2(Walk& walk, const uint8_t* from,
                                                      const uint8_t* end) {
    EncodePixelsWith<Kind, FillWindowAvx2>(walk, from, end);
}

template <StreamKind Kind>
[[gnu::target("avx512bw"), gnu::flatten]] void EncodeAvx512(Walk& walk, const uint8_t* from,
                                                            const uint8_t* end) {
    EncodePixelsWith<Kind, FillWindowAvx512>(walk, from, end);
}

template <StreamKind Kind>
constexpr PixelEncoder<Kind> PixelEncoders[VectorPaths] = {EncodeWords<Kind>, EncodeAvx2<Kind>,
                                                           EncodeAvx512<Kind>};
template <StreamKind Kind>
PixelEncoder<Kind> EncodePixels = EncodeWords<Kind>;

template <StreamKind Kind>
void ChoosePixelEncoder() {
    EncodePixels<Kind> = PixelEncoders<Kind>[uint8_t(VectorPathInUse())];
}
#else
// Words are the one width where the processor has no wider vectors.
template <StreamKind Kind>
constexpr auto EncodePixels = EncodePixelsWith<Kind, FillWindow>;

template <StreamKind Kind>
void ChoosePixelEncoder() {}
#endif

// Row y from column `from` on, a stretch at a time. The last pixel of a row never joins the
// run before it: it ends that run and opens one of its own, which may go on into the next
// row.
template <StreamKind Kind>
void EncodeRow(Walk& walk, uint16_t y, uint16_t from) {
    const uint16_t width = State.PictureWidth;
    for (uint32_t x = from; x < width;) {
        const uint16_t count = uint16_t(width - x < StretchPixels ? width - x : StretchPixels);
        const uint8_t* const pixels = ReadSpan(uint16_t(x), y, count, Stretch);
        x += count;
        const bool holdsLast = x == width;
        EncodePixels<Kind>(walk, pixels, pixels + count - holdsLast);
        if (holdsLast) {
            EndRun<Kind>(walk);
            walk.RunColour = pixels[count - 1];
            walk.RunLength = 1;
        }
    }
}

// Pixel 0 opens the first run, and the walk reads pixels 1 to width * height - 1. The last
// pixel always stands alone, the pending run of one: it goes out as a literal and the end
// marker follows it.
template <StreamKind Kind>
void EncodeStream() {
    constexpr bool scramble = Kind == StreamKind::Protected;
    ChoosePixelEncoder<Kind>();
    Walk walk = {State.ChunkBuffer,
                 uint8_t(State.UnusedColour),
                 GetPixel(0, 0),
                 1,
                 State.Password.Length,
                 FirstPasswordIndex,
                 0};
    if constexpr (scramble) walk.Key = TripleKey(walk.K);
    const uint16_t lastY = uint16_t(State.PictureHeight - 1);
    for (uint16_t y = 0;; ++y) {
        EncodeRow<Kind>(walk, y, y == 0 ? 1 : 0);
        if (y == lastY) break;
    }
    walk.At[0] = walk.RunColour;
    const uint16_t p = uint16_t(ChunkUsed(walk) + 1);
    walk.At[1] = walk.Escape;
    walk.At[2] = scramble ? CheckByte(walk.K, p) : StreamEndByte;
    State.ChunkPos = uint16_t(p + EndMarkerBytes + 1);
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
