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

// Where the next decoded byte goes. Every field is 16-bit and wraps like a screen coordinate.
struct RowWalk {
    uint16_t X0;      // screen column of the picture's column 0
    uint16_t X;       // column within the row, from 0; below RowLen between bytes
    uint16_t Y;       // screen row
    uint16_t YEnd;    // the row below the picture; y0 + height
    uint16_t RowLen;  // decoded bytes per row, the padding byte included
};

// A row carries at most one padding byte, however long BytesPerLine says the row is.
RowWalk StartWalk(const uint8_t* header, uint16_t x0, uint16_t y0) {
    uint16_t width = uint16_t(PcxWord(header, PcxFieldXmax) - PcxWord(header, PcxFieldXmin) + 1);
    uint16_t height = uint16_t(PcxWord(header, PcxFieldYmax) - PcxWord(header, PcxFieldYmin) + 1);
    // BytesPerLine > width leaves width at most 65534, so the padded length still fits.
    uint16_t rowLen = PcxWord(header, PcxFieldBytesPerLine) > width ? uint16_t(width + 1) : width;
    return RowWalk{x0, 0, y0, uint16_t(y0 + height), rowLen};
}

// Columns X to X + count - 1 of row Y; the screen column is x0 + column, wrapping.
inline void PaintSpan(const RowWalk& walk, uint16_t count, uint8_t colour) {
    uint16_t column = uint16_t(walk.X0 + walk.X);
    for (uint16_t i = 0; i < count; ++i) PutPixel(uint16_t(column + i), walk.Y, colour);
}

// The one wrapping rule for runs. A run longer than the room left in its row paints to the
// row end and goes on at column 0 of the next row, row after row, until its count is used
// up. Row YEnd, the one below the picture, takes what reaches it up to its own row end; the
// rest of such a run is dropped, since decoding stops there. So nothing lands outside rows
// y0 to YEnd or columns 0 to RowLen - 1 of a row. The room is compared with the count rather
// than x + count with the row length, because that sum passes 65535 on the longest rows.
inline void PaintRun(RowWalk& walk, uint16_t count, uint8_t colour) {
    uint16_t room = uint16_t(walk.RowLen - walk.X);
    while (count > room && walk.Y != walk.YEnd) {
        PaintSpan(walk, room, colour);
        count = uint16_t(count - room);
        walk.X = 0;
        ++walk.Y;
        room = walk.RowLen;
    }
    if (count > room) count = room;
    PaintSpan(walk, count, colour);
    walk.X = uint16_t(walk.X + count);
}

// Decodes until the rows are done or the file ends. Each byte either paints or sets up a run;
// a count of 0 sets up nothing, so the byte after it is decoded afresh. A full row moves the
// walk to column 0 of the next, except on row YEnd, so the walk never passes YEnd.
void DecodeRows(FileHandle file, RowWalk walk) {
    uint8_t count = 0;  // pending run; survives from one read to the next
    uint16_t got = 0;
    do {
        got = ReadBlock(file, WorkBuffer, WorkBufferBytes, SitePcxPixels);
        for (uint16_t i = 0; i < got && walk.Y < walk.YEnd; ++i) {
            uint8_t byte = WorkBuffer[i];
            if (count != 0) {
                PaintRun(walk, count, byte);
                count = 0;
            } else if ((byte & PcxRunFlag) == PcxRunFlag) {
                count = byte & PcxCountMask;
            } else {
                PutPixel(uint16_t(walk.X0 + walk.X), walk.Y, byte);
                ++walk.X;
            }
            if (walk.X == walk.RowLen && walk.Y != walk.YEnd) {
                walk.X = 0;
                ++walk.Y;
            }
        }
    } while (got != 0 && walk.Y != walk.YEnd);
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
    if (SysOpenFile(name, file) != 0) {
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
    if (walk.RowLen != 0) DecodeRows(file, walk);
    TakePalette(file, loadPalette);
    CloseFile(file, SitePcxClose);
}

void LoadPcx(const char* name, uint8_t loadPalette) { DecodePcx(name, loadPalette, 0, 0); }
