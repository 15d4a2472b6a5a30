// Decoding a PCX file onto the screen, and taking its 256-colour palette.
//
// The pixel data is read in blocks of the work buffer's size; a run's count may come at the
// end of one block and its colour at the start of the next. Decoded pixels gather in a
// stretch of the current row, which goes to the screen as one span when the row ends, when
// the stretch is full and before every read, so that the screen holds every pixel decoded
// so far whenever the process can end. The picture itself is never held.
#include "common/conversion_state.h"
#include "common/files.h"
#include "common/vector_path.h"
#include "pcx/pcx.h"
#include "video/frame_buffer.h"

#if MUNK_WIDER_VECTORS
#include <immintrin.h>
#endif

int16_t PcxStatus = PcxDecoded;

namespace {

constexpr uint16_t WorkBufferBytes = 2048;
static_assert(PcxHeaderBytes <= WorkBufferBytes && PcxPaletteTrailerBytes <= WorkBufferBytes);
static_assert(PcxPaletteTrailerBytes == 1 + PaletteBytes, "the marker, then the palette");

constexpr uint8_t DacLevelShift = 2;  // 8-bit file levels to the DAC's 6-bit levels

// Code bytes are sorted a block at a time, one bit per byte in a machine word.
using CodeMask = unsigned long;
static_assert(sizeof(CodeMask) == sizeof(unsigned long), "the word __builtin_ctzl takes");
constexpr uint8_t MaskBytes = sizeof(CodeMask);
constexpr uint8_t BlockBytes = MaskBytes * ByteBits;
constexpr CodeMask EachByte = CodeMask(~CodeMask(0)) / 0xFF;  // 01h in every byte
constexpr CodeMask EvenBits = CodeMask(~CodeMask(0)) / 3;     // bits 0, 2, 4, ...

// Shared by the header, pixel and palette reads. Each call starts with it zeroed, and a read
// that delivers fewer bytes than asked for changes only the bytes it delivers, so a short
// header reads as zeros past the end of the file. Reads fill at most WorkBufferBytes; the
// block past them lets the last block of a read be sorted whole, and what it holds there
// decides nothing (see RunCodesOf).
uint8_t WorkBuffer[WorkBufferBytes + BlockBytes];

// Pixels of the current row not yet on the screen. A run is stored a word at a time, so the
// words of the longest run may reach a word past its last pixel.
uint8_t* const Stretch = StretchBuffer;
static_assert(sizeof StretchBuffer >= StretchPixels + MaskBytes);

// The picture's rows on the screen, fixed for the whole decode. Every field is 16-bit and
// wraps like a screen coordinate.
struct RowWalk {
    uint16_t X0;        // screen column of each row's first byte
    uint16_t RowLen;    // decoded bytes per row, every padding byte included
    uint16_t PaintLen;  // the columns painted: the width, and one padding byte when there is
    uint16_t YEnd;      // the row below the picture; y0 + height
};

// Where decoding stands: the screen row, the column within the row (from 0) of the next
// pixel, and the column of the first pixel in Stretch, which holds X - Held pixels.
struct Painting {
    uint16_t X;
    uint16_t Y;
    uint16_t Held;
};

// A row is BytesPerLine bytes long when that exceeds the width; the first padding byte is
// painted in the column after the picture, the others only move the walk along the row.
RowWalk StartWalk(const uint8_t* header, uint16_t x0, uint16_t y0) {
    uint16_t width = uint16_t(PcxWord(header, PcxFieldXmax) - PcxWord(header, PcxFieldXmin) + 1);
    uint16_t height = uint16_t(PcxWord(header, PcxFieldYmax) - PcxWord(header, PcxFieldYmin) + 1);
    uint16_t bytesPerLine = PcxWord(header, PcxFieldBytesPerLine);
    if (bytesPerLine <= width) return RowWalk{x0, width, width, uint16_t(y0 + height)};
    // BytesPerLine > width leaves width at most 65534, so the padded width still fits.
    return RowWalk{x0, bytesPerLine, uint16_t(width + 1), uint16_t(y0 + height)};
}

// What each code byte stands for: its pixels (1 for a single pixel, the count for a run
// code, 0 for a run of count 0) and where its colour is, counted from the code (0 for a
// single pixel, itself its colour, 1 for a run code from C1h up). A run of count 0 takes no
// colour byte.
struct Code {
    uint8_t Pixels;
    uint8_t ColourAt;
};
struct CodeTable {
    Code Of[256];
};
constexpr CodeTable MakeCodeTable() {
    CodeTable table{};
    for (uint16_t byte = 0; byte < 256; ++byte) {
        const bool run = (byte & PcxRunFlag) == PcxRunFlag;
        const uint8_t count = uint8_t(byte & PcxCountMask);
        table.Of[byte] = run ? Code{count, uint8_t(count != 0)} : Code{1, 0};
    }
    return table;
}
constexpr CodeTable Codes = MakeCodeTable();

// The pixels held go to the screen, except those in the padding columns past PaintLen.
void FlushStretch(RowWalk walk, Painting& at) {
    uint16_t end = at.X < walk.PaintLen ? at.X : walk.PaintLen;
    if (end > at.Held) PutSpan(uint16_t(walk.X0 + at.Held), at.Y, uint16_t(end - at.Held), Stretch);
    at.Held = at.X;
}

void NextRow(RowWalk walk, Painting& at) {
    FlushStretch(walk, at);
    at = Painting{0, uint16_t(at.Y + 1), 0};
}

// count pixels from the place on along its row, which has room for them.
void AppendPixels(RowWalk walk, Painting& at, uint16_t count, uint8_t colour) {
    while (count > 0) {
        uint16_t held = uint16_t(at.X - at.Held);
        if (held == StretchPixels) {
            FlushStretch(walk, at);
            held = 0;
        }
        uint16_t take = count < StretchPixels - held ? count : uint16_t(StretchPixels - held);
        __builtin_memset(Stretch + held, colour, take);
        at.X = uint16_t(at.X + take);
        count = uint16_t(count - take);
    }
}

// Paints a run of count pixels (a single pixel is a run of 1) and moves on, by the one
// wrapping rule for runs. A run longer than the room left in its row paints to the row end
// and goes on at column 0 of the next row, row after row, until its count is used up. Row
// YEnd, the one below the picture, takes what reaches it up to its own row end; the rest of
// such a run is dropped, since decoding stops there. So nothing lands outside rows y0 to
// YEnd or columns 0 to RowLen - 1 of a row. A full row then moves on to column 0 of the
// next, except on row YEnd, so the walk never passes YEnd.
void PaintRun(RowWalk walk, Painting& at, uint16_t count, uint8_t colour) {
    uint16_t room = uint16_t(walk.RowLen - at.X);
    if (count < room) {
        AppendPixels(walk, at, count, colour);
        return;
    }
    while (count > room && at.Y != walk.YEnd) {
        AppendPixels(walk, at, room, colour);
        count = uint16_t(count - room);
        NextRow(walk, at);
        room = walk.RowLen;
    }
    if (count > room) count = room;
    AppendPixels(walk, at, count, colour);
    if (at.X == walk.RowLen && at.Y != walk.YEnd) NextRow(walk, at);
}

// A block's bytes sorted, one bit per byte: High where the byte is C1h or above (a run code
// with its colour after it, if a code starts there), Flagged where both top bits are set
// (C0h and up: a run code of any count, if a code starts there).
struct SortedBlock {
    CodeMask High;
    CodeMask Flagged;
};

SortedBlock SortBlock(const uint8_t* block) {
    constexpr uint8_t TopBit = 0x80;
    constexpr CodeMask LowBits = EachByte * (TopBit - 1);
    constexpr CodeMask TopBits = EachByte * TopBit;
    // Bits 0-6 of a byte from C1h up are at least 41h, so adding 3Fh carries into bit 7.
    constexpr CodeMask ToTopBit = EachByte * (TopBit - ((PcxRunFlag | 1) & (TopBit - 1)));
    // Gathers bit 0 of each byte into the top byte, byte i to bit i there.
    constexpr CodeMask Gather = [] {
        CodeMask gather = 0;
        for (uint8_t i = 0; i < MaskBytes; ++i)
            gather |= CodeMask(1) << (i * ByteBits + MaskBytes - 1 - i);
        return gather;
    }();
    auto gather = [](CodeMask topBits) {
        return ((topBits >> (ByteBits - 1)) * Gather) >> ((MaskBytes - 1) * ByteBits);
    };
    SortedBlock sorted = {0, 0};
    for (uint8_t word = 0; word < ByteBits; ++word) {
        CodeMask bytes;
        __builtin_memcpy(&bytes, block + word * MaskBytes, sizeof bytes);
        const CodeMask high = bytes & ((bytes & LowBits) + ToTopBit) & TopBits;
        const CodeMask flagged = bytes & (bytes << 1) & TopBits;
        sorted.High |= gather(high) << (word * MaskBytes);
        sorted.Flagged |= gather(flagged) << (word * MaskBytes);
    }
    return sorted;
}

#if MUNK_WIDER_VECTORS
// The same masks from two 32-byte vectors: a byte is at least limit where the larger of the
// two is the byte itself.
[[gnu::target("avx2")]] inline uint32_t AtLeast(__m256i bytes, uint8_t limit) {
    const __m256i larger = _mm256_max_epu8(bytes, _mm256_set1_epi8(char(limit)));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(larger, bytes)));
}

[[gnu::target("avx2")]] inline SortedBlock SortBlockAvx2(const uint8_t* block) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    auto both = [](uint32_t lowBits, uint32_t highBits) {
        return CodeMask(lowBits) | CodeMask(highBits) << 32;
    };
    return SortedBlock{both(AtLeast(low, PcxRunFlag | 1), AtLeast(high, PcxRunFlag | 1)),
                       both(AtLeast(low, PcxRunFlag), AtLeast(high, PcxRunFlag))};
}

// And from one 64-byte vector, whose comparisons give the masks themselves.
[[gnu::target("avx512bw")]] inline SortedBlock SortBlockAvx512(const uint8_t* block) {
    const __m512i bytes = _mm512_loadu_si512(block);
    return SortedBlock{_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(char(PcxRunFlag | 1))),
                       _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(char(PcxRunFlag)))};
}
#endif

// The run codes of a block that starts with a code. In a stretch of bytes from C1h up that
// follows a smaller byte, or starts the block, the first is a run code and the second its
// colour, and so on: the run codes stand at even distances from the stretch's start. A
// stretch that starts at an odd bit vanishes from high + its start, which carries through
// it. Each bit depends only on the bits below it, so bytes past the end of a read change
// nothing below that end.
CodeMask RunCodesOf(CodeMask high) {
    CodeMask starts = high & ~(high << 1);
    CodeMask fromEven = (high + (starts & ~EvenBits)) & high;
    return (fromEven & EvenBits) | (high & ~fromEven & ~EvenBits);
}

// Runs and stretches of single pixels are stored a word at a time; the words may reach a
// word past the last pixel. Nearly all fit in one word, and what is longer goes on apart.
[[gnu::noinline]] void FillRest(uint8_t* out, CodeMask pattern, uint8_t count) {
    for (uint8_t done = MaskBytes; done < count; done = uint8_t(done + MaskBytes)) {
        __builtin_memcpy(out + done, &pattern, sizeof pattern);
    }
}

inline void FillRun(uint8_t* out, uint8_t colour, uint8_t count) {
    const CodeMask pattern = EachByte * colour;
    __builtin_memcpy(out, &pattern, sizeof pattern);
    if (count > MaskBytes) [[unlikely]]
        FillRest(out, pattern, count);
}

[[gnu::noinline]] void CopyRest(uint8_t* out, const uint8_t* pixels, uintptr_t count) {
    for (uintptr_t done = MaskBytes; done < count; done += MaskBytes) {
        __builtin_memcpy(out + done, pixels + done, MaskBytes);
    }
}

inline void CopyPixels(uint8_t* out, const uint8_t* pixels, uintptr_t count) {
    __builtin_memcpy(out, pixels, MaskBytes);
    if (count > MaskBytes) [[unlikely]]
        CopyRest(out, pixels, count);
}

// Decodes the codes of a block one by one, those whose bit is set in starts, for as long as
// each stays short of stop; returns the first code not decoded, or nullptr when all are.
const uint8_t* DecodeEachCode(const uint8_t* code, CodeMask starts, uint8_t*& out,
                              const uint8_t* stop) {
    while (starts != 0) {
        const uint8_t* const next = code + unsigned(__builtin_ctzl(starts));
        starts &= starts - 1;
        // The colour's place comes from the table, not from a branch on the kind of code,
        // which would go wrong at random.
        const Code kind = Codes.Of[next[0]];
        if (out + kind.Pixels >= stop) return next;
        FillRun(out, next[kind.ColourAt], kind.Pixels);
        out += kind.Pixels;
    }
    return nullptr;
}

// The hot loop. Decodes the codes from code on, a block at a time, for as long as each stays
// short of the row's end and of the stretch's end; returns the first code not decoded. A run
// code that ends the read stays undecoded, for its colour comes with the next read. Within a
// block the places of all codes are known at once, so no code waits for the one before it.
//
// A whole block goes by its run codes: the single pixels between two of them are a stretch
// of the file's own bytes, copied as they stand. Where that could reach the stop, and for the
// last bytes of a read, the codes go one by one.
template <SortedBlock (*Sort)(const uint8_t*)>
const uint8_t* DecodeBlocksWith(RowWalk walk, Painting& at, const uint8_t* code,
                                const uint8_t* end) {
    uint8_t* out = Stretch + uint16_t(at.X - at.Held);
    const uint16_t rowLeft = uint16_t(walk.RowLen - at.Held);
    const uint8_t* const stop = Stretch + (rowLeft < StretchPixels ? rowLeft : StretchPixels);
    const uint8_t* undecoded = nullptr;
    while (code < end) {
        const uintptr_t left = uintptr_t(end - code);
        const SortedBlock sorted = Sort(code);
        const CodeMask runCodes = RunCodesOf(sorted.High);
        CodeMask starts = ~(runCodes << 1);
        if (left <= BlockBytes) {
            const CodeMask last = CodeMask(1) << (left - 1);
            starts &= (last | (last - 1)) & ~(runCodes & last);
            undecoded = DecodeEachCode(code, starts, out, stop);
            if (undecoded == nullptr) undecoded = end - (runCodes >> (left - 1) & 1);
            break;
        }
        CodeMask flagged = sorted.Flagged & starts;
        uintptr_t from = 0;  // the first code not decoded, counted from code
        while (flagged != 0) {
            const uintptr_t place = unsigned(__builtin_ctzl(flagged));
            const Code kind = Codes.Of[code[place]];
            uint8_t* const run = out + (place - from);
            if (run + kind.Pixels >= stop) break;
            flagged &= flagged - 1;
            CopyPixels(out, code + from, place - from);
            FillRun(run, code[place + kind.ColourAt], kind.Pixels);
            out = run + kind.Pixels;
            from = place + 1 + kind.ColourAt;
        }
        if (flagged == 0 && from < BlockBytes && out + (BlockBytes - from) < stop) {
            CopyPixels(out, code + from, BlockBytes - from);
            out += BlockBytes - from;
            from = BlockBytes;
        }
        if (from < BlockBytes) {
            undecoded = DecodeEachCode(code, starts & ~((CodeMask(1) << from) - 1), out, stop);
            if (undecoded != nullptr) break;
            from = BlockBytes + (runCodes >> (BlockBytes - 1));
        }
        code += from;
    }
    at.X = uint16_t(at.Held + (out - Stretch));
    return undecoded != nullptr ? undecoded : code;
}

#if MUNK_WIDER_VECTORS
// The hot loop on each width of block, the one to take chosen once per picture. Each is the
// same loop, compiled whole for its instructions.
using BlockDecoder = const uint8_t* (*)(RowWalk, Painting&, const uint8_t*, const uint8_t*);

[[gnu::flatten]] const uint8_t* DecodeWords(RowWalk walk, Painting& at, const uint8_t* code,
                                            const uint8_t* end) {
    return DecodeBlocksWith<SortBlock>(walk, at, code, end);
}

[[gnu::target("avx2"), gnu::flatten]] const uint8_t* DecodeAvx2(RowWalk walk, Painting& at,
                                                                const uint8_t* code,
                                                                const uint8_t* end) {
    return DecodeBlocksWith<SortBlockAvx2>(walk, at, code, end);
}

[[gnu::target("avx512bw"), gnu::flatten]] const uint8_t* DecodeAvx512(RowWalk walk, Painting& at,
                                                                      const uint8_t* code,
                                                                      const uint8_t* end) {
    return DecodeBlocksWith<SortBlockAvx512>(walk, at, code, end);
}

constexpr BlockDecoder BlockDecoders[VectorPaths] = {DecodeWords, DecodeAvx2, DecodeAvx512};
BlockDecoder DecodeBlocks = DecodeWords;

void ChooseBlockDecoder() { DecodeBlocks = BlockDecoders[uint8_t(VectorPathInUse())]; }
#else
// Words are the one width where the processor has no wider vectors.
constexpr auto DecodeBlocks = DecodeBlocksWith<SortBlock>;

void ChooseBlockDecoder() {}
#endif

// Decodes the codes from code on until the read is used up or the rows are done; returns
// the first code not decoded, which is the read's last byte when that is a run code that
// waits for its colour. The hot loop hands back the codes that reach a row end or fill the
// stretch; they take the general way, one at a time.
const uint8_t* DecodeCodes(RowWalk walk, Painting& at, const uint8_t* code, const uint8_t* end) {
    while (true) {
        code = DecodeBlocks(walk, at, code, end);
        if (end - code <= 1) return code;
        const Code kind = Codes.Of[*code];
        const uint8_t colour = code[kind.ColourAt];
        code += 1 + kind.ColourAt;
        PaintRun(walk, at, kind.Pixels, colour);
        if (at.Y == walk.YEnd) return code;
    }
}

// Decodes until the rows are done or the pixel data, dataBytes from byte 128 on, ends; returns
// the row it stops on, YEnd when the rows are done. A count byte that ends a read leaves its
// run pending, for the first byte of the next read to colour.
uint16_t DecodeRows(FileHandle file, RowWalk walk, uint16_t y0, uint32_t dataBytes) {
    Painting at = {0, y0, 0};
    uint8_t pending = 0;
    uint16_t got = 0;
    do {
        FlushStretch(walk, at);
        uint16_t want = dataBytes < WorkBufferBytes ? uint16_t(dataBytes) : WorkBufferBytes;
        got = ReadBlock(file, WorkBuffer, want, SitePcxPixels);
        dataBytes -= got;
        const uint8_t* code = WorkBuffer;
        const uint8_t* end = WorkBuffer + got;
        if (pending != 0 && got != 0) {
            PaintRun(walk, at, pending, *code++);
            pending = 0;
        }
        if (at.Y < walk.YEnd) code = DecodeCodes(walk, at, code, end);
        if (end - code == 1 && at.Y < walk.YEnd) {
            if ((*code & PcxRunFlag) == PcxRunFlag) {
                pending = *code & PcxCountMask;
            } else {
                PaintRun(walk, at, 1, *code);
            }
        }
    } while (got != 0 && at.Y != walk.YEnd);
    FlushStretch(walk, at);
    return at.Y;
}

// The palette is the file's last 769 bytes when they follow the header and start with the
// marker; returns where it starts, or 0 when the file has none. Pixel data ends there.
uint32_t FindPalette(FileHandle file) {
    uint32_t size = MeasureFile(file, SitePcxPalette);
    if (size < PcxSmallestWithPalette) return 0;
    uint32_t start = size - PcxPaletteTrailerBytes;
    uint8_t marker = 0;
    SeekFile(file, start, SitePcxPalette);
    ReadBlock(file, &marker, 1, SitePcxPalette);
    SeekFile(file, PcxHeaderBytes, SitePcxPalette);
    return marker == PcxPaletteMarker ? start : 0;
}

// A file without the palette leaves Palette and the card as they are.
void TakePalette(FileHandle file, uint32_t start, uint8_t loadPalette) {
    if (start == 0) return;
    SeekFile(file, start, SitePcxPalette);
    ReadBlock(file, WorkBuffer, PcxPaletteTrailerBytes, SitePcxPalette);
    for (uint16_t i = 0; i < PaletteBytes; ++i) {
        State.Palette[i] = uint8_t(WorkBuffer[1 + i] >> DacLevelShift);
    }
    if (loadPalette == LoadIntoCard) LoadPalette(State.Palette);
}

}  // namespace

void DecodePcx(const char* name, uint8_t loadPalette, uint16_t x0, uint16_t y0) {
    PcxStatus = PcxDecoded;
    ChooseBlockDecoder();
    FileHandle file = 0;
    if (SysOpenForReading(name, file) != 0) {
        PcxStatus = PcxCannotOpen;
        return;
    }
    for (uint8_t& byte : WorkBuffer) byte = 0;
    ReadBlock(file, WorkBuffer, PcxHeaderBytes, SitePcxHeader);
    if (WorkBuffer[PcxFieldManufacturer] != PcxManufacturer ||
        WorkBuffer[PcxFieldBitsPerPixel] != PcxBitsPerPixel) {
        PcxStatus = PcxNotEightBit;
        CloseFile(file, SitePcxClose);
        return;
    }
    RowWalk walk = StartWalk(WorkBuffer, x0, y0);
    uint32_t palette = FindPalette(file);
    uint32_t end = palette != 0 ? palette : MeasureFile(file, SitePcxPixels);
    uint32_t dataBytes = end > PcxHeaderBytes ? end - PcxHeaderBytes : 0;
    // A row length of 0 (no columns and no padding) paints nothing and completes no row.
    uint16_t stopsAt = walk.RowLen != 0 ? DecodeRows(file, walk, y0, dataBytes) : y0;
    if (stopsAt != walk.YEnd) PcxStatus = PcxCutShort;
    TakePalette(file, palette, loadPalette);
    CloseFile(file, SitePcxClose);
}

void LoadPcx(const char* name, uint8_t loadPalette) { DecodePcx(name, loadPalette, 0, 0); }
