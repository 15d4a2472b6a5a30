// The reader of VORK files: the fixed part, then the chunked stream expanded code by code into
// rows of pixels, every rule checked as vork_reader.h sets out.
#include "reader/vork_reader.h"

#include "common/bytes.h"
#include "common/conversion_state.h"
#include "encoding/protection.h"

VorkReading Reading;

namespace {

// Where the fields of the fixed part lie.
constexpr uint16_t WidthOffset = sizeof VorkMagic;
constexpr uint16_t HeightOffset = WidthOffset + sizeof(uint16_t);
constexpr uint16_t PaletteOffset = WidthOffset + VorkSizeBytes;
constexpr uint16_t EscapeOffset = PaletteOffset + PaletteBytes;
static_assert(EscapeOffset + VorkEscapeBytes == VorkFixedBytes);
static_assert(VorkFixedBytes <= sizeof Reading.Chunk, "the fixed part is read into Chunk");

constexpr uint16_t HighestEscape = ColourCount - 1;

// The texts of the faults, in the order of VorkFault.
constexpr const char* FaultTexts[] = {
    /* None                */ "the file reads back without a fault",
    /* ReadFailed          */ "the file cannot be read",
    /* ShortFile           */ "the file is shorter than the fixed part of a VORK file (780 bytes)",
    /* NotVork             */ "not a VORK file (it does not begin with VORKV3)",
    /* NoPixels            */ "the picture has no pixels (its width or height is 0)",
    /* EscapeAbove255      */ "the escape colour is above 255",
    /* NoStream            */ "the file ends after its fixed part, without a stream",
    /* ChunkLength         */ "a chunk length is outside 3 to 31998 bytes",
    /* ChunkPastEnd        */ "a chunk runs past the end of the file",
    /* BytesAfterLastChunk */ "bytes follow the last chunk (the first one shorter than 31996)",
    /* SplitCode           */ "a code is split at the end of a chunk",
    /* RunOfEscape         */ "a run has the escape colour",
    /* NoEndMarker         */ "the last chunk does not end with the end marker",
    /* LastPixelInRun      */ "the last pixel is not a literal before the end marker",
    /* PaletteLevel        */ "a palette level is above 63",
    /* ShortRun            */ "a run count is below 3",
    /* RunPastCanvas       */ "a run crosses the end of the canvas",
    /* TooManyPixels       */ "more pixels than the canvas holds come before the end marker",
    /* TooFewPixels        */ "fewer pixels than the canvas holds come before the end marker",
    /* EndMarkerWrong      */ "the end marker does not check",
    /* WrongPassword       */ "wrong password or damaged file",
};
static_assert(sizeof FaultTexts / sizeof FaultTexts[0] == uint8_t(VorkFault::WrongPassword) + 1);

// The password of a protected file and its keys, from ReadVorkHeader to the end of
// ReadVorkStream.
struct ReaderSecret {
    const PasswordText* Password;
    PasswordKeys Keys;
};

ReaderSecret Secret;

// Through a volatile pointer, so that the stores are not dropped as dead ones.
void ForgetSecret() {
    volatile PasswordKeys* keys = &Secret.Keys;
    keys->RunKey = 0;
    keys->PaletteKey = 0;
    Secret.Password = nullptr;
}

uint8_t TripleKeyAt(uint8_t k) { return TripleKeyOf(*Secret.Password, Secret.Keys.RunKey, k); }

bool ReadExactly(FileHandle file, uint8_t* buffer, uint16_t count) {
    uint16_t got = 0;
    return SysReadFile(file, buffer, count, got) == 0 && got == count;
}

// Palette byte i holds ((level + PaletteKey) mod 256) XOR pw[k]; the last two are stored as
// they are.
void UnscramblePalette() {
    const PasswordText& password = *Secret.Password;
    uint8_t k = FirstPasswordIndex;
    for (uint16_t i = 0; i < ScrambledPaletteBytes; ++i) {
        uint8_t shifted = uint8_t(Reading.Palette[i] ^ password.Bytes[k]);
        Reading.Palette[i] = uint8_t(shifted - Secret.Keys.PaletteKey);
        CycleIndex(k, password.Length, FirstPasswordIndex);
    }
}

// Where the expansion stands.
struct Expansion {
    uint32_t Pixels;  // expanded so far
    uint32_t Total;   // Width x Height; 65535 x 65535 stays below 2^32
    uint16_t X;
    uint16_t Y;
    uint8_t Escape;
    uint8_t PasswordIndex;  // of the next triple
    uint8_t Key;            // the key byte of that password byte
    bool LastWasLiteral;    // the last code expanded
};

Expansion Walk;

void NoteStreamFault(VorkFault fault) {
    if (Reading.StreamFault == VorkFault::None) Reading.StreamFault = fault;
}

// count pixels of one colour, counted against the canvas and laid into rows; a run goes on
// over row ends. Once the stream is at fault it paints nothing more.
void Paint(uint8_t colour, uint32_t count) {
    if (Reading.StreamFault != VorkFault::None) return;
    const uint32_t left = Walk.Total - Walk.Pixels;
    if (left == 0) return NoteStreamFault(VorkFault::TooManyPixels);
    if (count > left) return NoteStreamFault(VorkFault::RunPastCanvas);
    Walk.Pixels += count;
    uint8_t* const row = Reading.Row;
    if (row == nullptr) return;
    const uint16_t width = Reading.Width;
    while (count > 0) {
        const uint16_t room = uint16_t(width - Walk.X);
        const uint16_t span = count < room ? uint16_t(count) : room;
        for (uint16_t i = 0; i < span; ++i) row[Walk.X + i] = colour;
        Walk.X = uint16_t(Walk.X + span);
        count -= span;
        if (Walk.X == width) {
            if (Reading.TakeRow != nullptr) Reading.TakeRow(Walk.Y, row);
            Walk.X = 0;
            ++Walk.Y;
        }
    }
}

void ExpandTriple(uint8_t count, uint8_t colour) {
    if (Reading.Protected) {
        count = uint8_t(count ^ Walk.Key);
        CycleIndex(Walk.PasswordIndex, Secret.Password->Length, FirstPasswordIndex);
        Walk.Key = TripleKeyAt(Walk.PasswordIndex);
    }
    if (count < ShortestTriple) return NoteStreamFault(VorkFault::ShortRun);
    Paint(colour, count);
}

// The codes in the first end bytes of Chunk; none may reach past end. A literal never equals
// the escape, so the escape always opens a triple here.
VorkFault ExpandCodes(uint16_t end) {
    const uint8_t* const bytes = Reading.Chunk;
    const uint8_t escape = Walk.Escape;
    uint16_t i = 0;
    while (i < end) {
        const uint8_t code = bytes[i];
        if (code != escape) {
            ++Reading.Literals;
            Reading.ColourUsed[code] = true;
            Paint(code, 1);
            ++i;
            Walk.LastWasLiteral = true;
            continue;
        }
        if (end - i < TripleBytes) return VorkFault::SplitCode;
        const uint8_t colour = bytes[i + 2];
        if (colour == escape) return VorkFault::RunOfEscape;
        ++Reading.Triples;
        Reading.ColourUsed[colour] = true;
        ExpandTriple(bytes[i + 1], colour);
        i = uint16_t(i + TripleBytes);
        Walk.LastWasLiteral = false;
    }
    return VorkFault::None;
}

// The end marker stands at p, the place of the last pixel (counted from 1) and the chunk's
// L - 2, as the writer's check byte counts it. The writer always ends with the last pixel as
// a literal, a run of its own that the marker's length 1 stands for.
VorkFault CloseStream(uint16_t p) {
    if (Reading.Chunk[p] != Walk.Escape) return VorkFault::NoEndMarker;
    if (!Walk.LastWasLiteral) return VorkFault::LastPixelInRun;
    Reading.EndByte = Reading.Chunk[p + 1];
    if (Walk.Pixels != Walk.Total) NoteStreamFault(VorkFault::TooFewPixels);
    uint8_t expected =
        Reading.Protected ? CheckByteOf(*Secret.Password, Secret.Keys.RunKey, Walk.PasswordIndex, p)
                          : StreamEndByte;
    if (Reading.EndByte != expected) NoteStreamFault(VorkFault::EndMarkerWrong);
    if (Reading.StreamFault == VorkFault::None) return VorkFault::None;
    return Reading.Protected ? VorkFault::WrongPassword : Reading.StreamFault;
}

VorkFault ReadChunks(FileHandle file) {
    if (SysSeekFile(file, VorkFixedBytes) != 0) return VorkFault::ReadFailed;

    // ReadVorkHeader has found the whole fixed part, so the file holds at least that much.
    uint32_t left = Reading.FileBytes - VorkFixedBytes;
    if (left == 0) return VorkFault::NoStream;
    for (;;) {
        uint8_t lengthBytes[ChunkLengthBytes];
        if (left < ChunkLengthBytes) return VorkFault::ChunkPastEnd;
        if (!ReadExactly(file, lengthBytes, ChunkLengthBytes)) return VorkFault::ReadFailed;
        left -= ChunkLengthBytes;
        const uint16_t length = LittleWord(lengthBytes);
        if (length < ShortestLastChunk || length > LongestChunk) return VorkFault::ChunkLength;
        if (length > left) return VorkFault::ChunkPastEnd;
        const bool last = length == left;
        if (!last && length < ChunkFlushLevel) return VorkFault::BytesAfterLastChunk;
        if (!ReadExactly(file, Reading.Chunk, length)) return VorkFault::ReadFailed;
        left -= length;
        ++Reading.Chunks;
        Reading.StreamBytes += length;

        const uint16_t codes = last ? uint16_t(length - EndMarkerBytes) : length;
        VorkFault fault = ExpandCodes(codes);
        if (fault != VorkFault::None) return fault;
        if (last) return CloseStream(codes);
    }
}

}  // namespace

VorkFault ReadVorkHeader(FileHandle file, const PasswordText* password) {
    Reading = VorkReading{};
    Reading.Protected = password != nullptr;
    ForgetSecret();
    Secret.Password = password;
    if (SysFileSize(file, Reading.FileBytes) != 0 || SysSeekFile(file, 0) != 0)
        return VorkFault::ReadFailed;
    const uint16_t present =
        Reading.FileBytes < VorkFixedBytes ? uint16_t(Reading.FileBytes) : VorkFixedBytes;
    uint8_t* const fixed = Reading.Chunk;
    if (!ReadExactly(file, fixed, present)) return VorkFault::ReadFailed;
    for (uint16_t i = 0; i < sizeof VorkMagic && i < present; ++i) {
        if (fixed[i] != uint8_t(VorkMagic[i])) return VorkFault::NotVork;
    }
    if (present < VorkFixedBytes) return VorkFault::ShortFile;

    Reading.Width = LittleWord(fixed + WidthOffset);
    Reading.Height = LittleWord(fixed + HeightOffset);
    Reading.Escape = LittleWord(fixed + EscapeOffset);
    for (uint16_t i = 0; i < PaletteBytes; ++i) Reading.Palette[i] = fixed[PaletteOffset + i];
    if (Reading.Width == 0 || Reading.Height == 0) return VorkFault::NoPixels;
    if (Reading.Escape > HighestEscape) return VorkFault::EscapeAbove255;
    if (Reading.Protected) {
        Secret.Keys = KeysOf(*password);
        UnscramblePalette();
    }
    for (uint8_t level : Reading.Palette) {
        if (level > HighestPaletteLevel) NoteStreamFault(VorkFault::PaletteLevel);
    }
    return VorkFault::None;
}

// The key byte the walk holds comes from the password, so it goes with the walk, and so do
// the password and its keys.
VorkFault ReadVorkStream(FileHandle file) {
    Walk = Expansion{};
    Walk.Total = uint32_t(Reading.Width) * Reading.Height;
    Walk.Escape = uint8_t(Reading.Escape);
    Walk.PasswordIndex = FirstPasswordIndex;
    if (Reading.Protected) Walk.Key = TripleKeyAt(FirstPasswordIndex);
    const VorkFault fault = ReadChunks(file);
    Walk.Key = 0;
    ForgetSecret();
    return fault;
}

const char* VorkFaultText(VorkFault fault) { return FaultTexts[uint8_t(fault)]; }
