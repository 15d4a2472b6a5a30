// Decoding a PCX file onto the screen through PutPixel, and taking its 256-colour palette.
//
// The pixel data is read in blocks of the work buffer's size and decoded byte by byte; a
// run's count may come at the end of one block and its colour at the start of the next. The
// picture itself is never held: every pixel goes to the screen as it is decoded.
#include "common/files.h"
#include "encoding/conversion_state.h"
#include "pcx/pcx.h"
#include "video/frame_buffer.h"

int16_t PcxStatus = PcxDecoded;

namespace {

constexpr uint16_t WorkBufferBytes = 2048;
static_assert(PcxHeaderBytes <= WorkBufferBytes && PcxPaletteTrailerBytes <= WorkBufferBytes);
static_assert(PcxPaletteTrailerBytes == 1 + PaletteBytes, "the marker, then the palette");

constexpr uint8_t DacLevelShift = 2;  // 8-bit file levels to the DAC's 6-bit levels
constexpr uint8_t LoadIntoCard = 1;   // the one value of loadPalette that loads the card

// Shared by the header, pixel and palette reads. Each call starts with it zeroed, and a read
// that delivers fewer bytes than asked for changes only the bytes it delivers, so a short
// header reads as zeros past the end of the file.
uint8_t WorkBuffer[WorkBufferBytes];

// The picture's rows on the screen, fixed for the whole decode. Every field is 16-bit and
// wraps like a screen coordinate.
struct RowWalk {
    uint16_t X0;      // screen column of each row's first byte
    uint16_t RowEnd;  // the screen column after each row's last byte; X0 + RowLen
    uint16_t RowLen;  // decoded bytes per row, the padding byte included
    uint16_t YEnd;    // the row below the picture; y0 + height
};

// Where the next decoded byte goes: the screen column (X0 + the column within the row,
// which is below RowLen between codes) and the screen row.
struct Place {
    uint16_t Column;
    uint16_t Y;
};

// A row carries at most one padding byte, however long BytesPerLine says the row is.
RowWalk StartWalk(const uint8_t* header, uint16_t x0, uint16_t y0) {
    uint16_t width = uint16_t(PcxWord(header, PcxFieldXmax) - PcxWord(header, PcxFieldXmin) + 1);
    uint16_t height = uint16_t(PcxWord(header, PcxFieldYmax) - PcxWord(header, PcxFieldYmin) + 1);
    // BytesPerLine > width leaves width at most 65534, so the padded length still fits.
    uint16_t rowLen = PcxWord(header, PcxFieldBytesPerLine) > width ? uint16_t(width + 1) : width;
    return RowWalk{x0, uint16_t(x0 + rowLen), rowLen, uint16_t(y0 + height)};
}

// count pixels from the place on along its row; the column wraps at 16 bits. Returns the
// column after them.
inline uint16_t PaintSpan(Place at, uint16_t count, uint8_t colour) {
    for (uint16_t end = uint16_t(at.Column + count); at.Column != end; ++at.Column) {
        PutPixel(at.Column, at.Y, colour);
    }
    return at.Column;
}

// The one wrapping rule for runs, for a run that reaches the end of its row. A run longer
// than the room left in its row paints to the row end and goes on at column 0 of the next
// row, row after row, until its count is used up. Row YEnd, the one below the picture, takes
// what reaches it up to its own row end; the rest of such a run is dropped, since decoding
// stops there. So nothing lands outside rows y0 to YEnd or columns 0 to RowLen - 1 of a row.
// A full row then moves on to column 0 of the next, except on row YEnd, so the walk never
// passes YEnd. The room is compared with the count rather than x + count with the row
// length, because that sum passes 65535 on the longest rows.
Place PaintToRowEnd(RowWalk walk, Place at, uint16_t count, uint8_t colour) {
    uint16_t room = uint16_t(walk.RowEnd - at.Column);
    while (count > room && at.Y != walk.YEnd) {
        PaintSpan(at, room, colour);
        count = uint16_t(count - room);
        at = Place{walk.X0, uint16_t(at.Y + 1)};
        room = walk.RowLen;
    }
    if (count > room) count = room;
    at.Column = PaintSpan(at, count, colour);
    if (at.Column == walk.RowEnd && at.Y != walk.YEnd) at = Place{walk.X0, uint16_t(at.Y + 1)};
    return at;
}

// Paints a run of count pixels (a single pixel is a run of 1) and moves on. Runs that stay
// short of the row end, nearly all of them, need no rule. For the codes that the pair loop
// below leaves to it.
inline Place PaintRun(RowWalk walk, Place at, uint8_t count, uint8_t colour) {
    if (count < uint16_t(walk.RowEnd - at.Column)) {
        at.Column = PaintSpan(at, count, colour);
        return at;
    }
    return PaintToRowEnd(walk, at, count, colour);
}

// The pixels each code byte stands for: 1 for a single pixel, the count for a run code. A
// run of count 0 gets NoRoom, more than any row has room for, so that it always fails the
// row test of the pair loop and goes the general way, which paints nothing for it.
constexpr uint16_t NoRoom = 0xFFFF;
struct CodeCountTable {
    uint16_t Of[256];
};
constexpr CodeCountTable MakeCodeCounts() {
    CodeCountTable table{};
    for (uint16_t byte = 0; byte < 256; ++byte) {
        uint16_t count = byte & PcxCountMask;
        table.Of[byte] = (byte & PcxRunFlag) != PcxRunFlag ? 1 : count != 0 ? count : NoRoom;
    }
    return table;
}
constexpr CodeCountTable CodeCounts = MakeCodeCounts();

// 1 for a run code, 0 for a single pixel: the carry of byte + 40h into bit 8. It is also the
// offset of the code's colour from the code and one less than its length.
inline uint32_t RunFlagOf(uint8_t byte) { return (byte + (0x100u - PcxRunFlag)) >> 8; }

// Two codes as the pair loop takes them: their pixel counts, colours, and the code after
// them. The first code's run flag alone says where the second starts, so the end of the pair
// follows from three bytes loaded at once, without waiting for the second code's byte.
struct CodePair {
    uint32_t CountA;
    uint32_t CountB;
    uint8_t ColourA;
    uint8_t ColourB;
    const uint8_t* Next;
};

// Reads the four bytes from code on; the caller makes sure they lie in the read.
inline CodePair ReadPair(const uint8_t* code) {
    uint32_t runA = RunFlagOf(code[0]);
    uint32_t runAfterSingle = RunFlagOf(code[1]);
    uint32_t runAfterRun = RunFlagOf(code[2]);
    uint32_t runB = runAfterSingle ^ ((runAfterSingle ^ runAfterRun) & runA);
    const uint8_t* second = code + 1 + runA;
    return CodePair{CodeCounts.Of[code[0]], CodeCounts.Of[second[0]], code[runA], second[runB],
                    second + 1 + runB};
}

// Why the pair loop handed back: a pair with a longer run in it, or anything else (a row
// end, a run of count 0, the end of the read).
enum class PairStop : uint8_t { LongRun, Other };

// The hot loop. Takes codes two at a time while both are short (1 or 2 pixels) and the pair
// stays short of the row end: that is one comparison, as the columns of the row do not wrap
// (the caller sees to it). A short code paints its first and its last pixel, which are one
// pixel for a count of 1, so every code is two stores and no branch on its kind or count.
// Returns the first code not decoded; column is its place.
const uint8_t* PaintShortPairs(uint16_t rowEnd, uint16_t y, uint16_t& at, const uint8_t* code,
                               const uint8_t* stop, PairStop& why) {
    uint32_t column = at;
    why = PairStop::Other;
    while (code < stop) {
        CodePair pair = ReadPair(code);
        uint32_t second = column + pair.CountA;
        uint32_t next = second + pair.CountB;
        if (next >= rowEnd) break;
        if (((pair.CountA - 1) | (pair.CountB - 1)) > 1) {
            why = PairStop::LongRun;
            break;
        }
        PutPixel(uint16_t(column), y, pair.ColourA);
        PutPixel(uint16_t(second - 1), y, pair.ColourA);
        PutPixel(uint16_t(second), y, pair.ColourB);
        PutPixel(uint16_t(next - 1), y, pair.ColourB);
        column = next;
        code = pair.Next;
    }
    at = uint16_t(column);
    return code;
}

// A run of 1 to 4 pixels as four stores at its pixels 0, 1, 2 and last, each held at the
// last, so it takes no branch on the count; a longer one, rare, as a span. Either way in
// rising columns. The run stays short of the row end.
void PaintShortRun(uint16_t column, uint16_t y, uint32_t count, uint8_t colour) {
    if (count > 4) {
        PaintSpan(Place{column, y}, uint16_t(count), colour);
        return;
    }
    uint32_t last = count - 1;
    PutPixel(column, y, colour);
    PutPixel(uint16_t(column + (last < 1 ? last : 1)), y, colour);
    PutPixel(uint16_t(column + (last < 2 ? last : 2)), y, colour);
    PutPixel(uint16_t(column + last), y, colour);
}

// Decodes the codes from code on for as long as a whole code (a run code with its colour
// byte) lies before end and the rows are not done; returns the first code not decoded. Pairs
// of short codes go through the pair loop, a pair with a longer run through PaintShortRun
// (both stay short of the row end), and every other code, one at a time, the general way:
// the runs that reach a row end, which alone can finish the rows, a run of count 0 and the
// codes too near the read's end for a pair. A walk whose columns wrap at 16 bits within a row
// (possible only with x0 other than 0) takes the general way throughout.
const uint8_t* DecodeCodes(RowWalk walk, Place& at, const uint8_t* code, const uint8_t* end) {
    constexpr uint8_t PairBytes = 4;  // the most a pair of codes spans
    const bool pairs = uint32_t(walk.X0) + walk.RowLen <= UINT16_MAX;
    uint16_t column = at.Column;
    uint16_t y = at.Y;
    while (end - code > 1) {
        if (pairs && end - code >= PairBytes) {
            PairStop why = PairStop::Other;
            code = PaintShortPairs(walk.RowEnd, y, column, code, end - (PairBytes - 1), why);
            if (why == PairStop::LongRun) {
                CodePair pair = ReadPair(code);
                PaintShortRun(column, y, pair.CountA, pair.ColourA);
                PaintShortRun(uint16_t(column + pair.CountA), y, pair.CountB, pair.ColourB);
                column = uint16_t(column + pair.CountA + pair.CountB);
                code = pair.Next;
                continue;
            }
            if (end - code <= 1) break;
        }
        uint8_t byte = *code++;
        uint8_t count = 1;
        uint8_t colour = byte;
        if ((byte & PcxRunFlag) == PcxRunFlag) {
            count = byte & PcxCountMask;
            if (count == 0) continue;
            colour = *code++;
        }
        Place next = PaintRun(walk, Place{column, y}, count, colour);
        column = next.Column;
        y = next.Y;
        if (y == walk.YEnd) break;
    }
    at = Place{column, y};
    return code;
}

// Decodes until the rows are done or the file ends. A count byte that ends a read leaves its
// run pending, for the first byte of the next read to colour.
void DecodeRows(FileHandle file, RowWalk walk, uint16_t y0) {
    Place at = {walk.X0, y0};
    uint8_t pending = 0;
    uint16_t got = 0;
    do {
        got = ReadBlock(file, WorkBuffer, WorkBufferBytes, SitePcxPixels);
        const uint8_t* code = WorkBuffer;
        const uint8_t* end = WorkBuffer + got;
        if (pending != 0 && got != 0) {
            at = PaintRun(walk, at, pending, *code++);
            pending = 0;
        }
        if (at.Y < walk.YEnd) code = DecodeCodes(walk, at, code, end);
        if (end - code == 1 && at.Y < walk.YEnd) {
            if ((*code & PcxRunFlag) == PcxRunFlag) {
                pending = *code & PcxCountMask;
            } else {
                at = PaintRun(walk, at, 1, *code);
            }
        }
    } while (got != 0 && at.Y != walk.YEnd);
}

// The palette is the file's last 769 bytes when they start with the marker. A file shorter
// than that has none, and Palette and the card keep what they hold; the seek would otherwise
// land before the start of the file.
void TakePalette(FileHandle file, uint8_t loadPalette) {
    uint32_t size = MeasureFile(file, SitePcxPalette);
    if (size < PcxPaletteTrailerBytes) return;
    SeekFile(file, size - PcxPaletteTrailerBytes, SitePcxPalette);
    ReadBlock(file, WorkBuffer, PcxPaletteTrailerBytes, SitePcxPalette);
    if (WorkBuffer[0] != PcxPaletteMarker) return;
    for (uint16_t i = 0; i < PaletteBytes; ++i) {
        State.Palette[i] = uint8_t(WorkBuffer[1 + i] >> DacLevelShift);
    }
    if (loadPalette == LoadIntoCard) LoadPalette(State.Palette);
}

}  // namespace

void DecodePcx(const char* name, uint8_t loadPalette, uint16_t x0, uint16_t y0) {
    PcxStatus = PcxDecoded;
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
    // A row length of 0 (no columns and no padding) paints nothing at all.
    if (walk.RowLen != 0) DecodeRows(file, walk, y0);
    TakePalette(file, loadPalette);
    CloseFile(file, SitePcxClose);
}

void LoadPcx(const char* name, uint8_t loadPalette) { DecodePcx(name, loadPalette, 0, 0); }
