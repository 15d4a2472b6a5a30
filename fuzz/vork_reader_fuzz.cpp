// The core's VORK reader, in-process, on arbitrary file bytes, plain and protected, checked
// against the tests' own reader (tests/support/independent_reader.h), which shares no code with it.
//
// The input is one control byte, then, in protected mode, a length byte and that many
// password bytes, then the file. Control bit 0 chooses protected mode. Bit 1 makes the file's
// first chunk a full one: literals that are never the escape go in at its start until it
// holds 31996 bytes (bits 2 and 3 add up to 2 more), so that inputs of a few KiB reach what
// happens at the end of a full chunk and in the chunks after it. Bit 4 reads without rows, as
// a first reading that only checks the file does.
//
// Every input must end, and:
//   - rows come in order, each complete, Height rows at most;
//   - a file the core reads without a fault is read by the tests' reader without one, with
//     the same pixels (when read with rows), palette, escape, chunks, triples and end byte; and it
//     keeps the rules only the core checks: a picture of at least one pixel, palette levels of 0 to
//     63, every chunk but the last 31996 to 31998 bytes long and the last at least 3;
//   - a file the tests' reader reads without a fault and that keeps those rules reads
//     without a fault in the core too;
//   - in a protected file, a fault of what the password decides reads as a wrong password.
#include <string>

#include "common/conversion_state.h"
#include "encoding/protection.h"
#include "fuzz/support/harness.h"
#include "platform/platform.h"
#include "reader/vork_reader.h"
#include "tests/support/independent_reader.h"

namespace {

constexpr uint8_t ProtectBit = 0x01;
constexpr uint8_t FullChunkBit = 0x02;
constexpr uint8_t FullChunkExtraShift = 2;
constexpr uint8_t FullChunkExtraMask = 0x03;
constexpr uint8_t NoRowsBit = 0x10;
constexpr size_t FixedBytes = 780;
constexpr size_t EscapeOffset = 778;
constexpr size_t WidthOffset = 6;
constexpr size_t HeightOffset = 8;
constexpr uint16_t FullChunk = 31996;
constexpr uint16_t LongestChunk = 31998;
constexpr uint16_t ShortestLastChunk = 3;
constexpr uint8_t HighestLevel = 63;
constexpr size_t LongestPassword = 126;

char Program[] = "vork";
char* Arguments[2] = {Program, nullptr};
std::string FileName;

struct Input {
    Bytes File;
    Bytes Password;  // empty for a plain file
    bool WithRows = true;
};

// The first chunk grown to length bytes by literals at its start, escape + 1, escape + 2 in
// turn; its own bytes end it.
void FillFirstChunk(Bytes& file, uint16_t length) {
    if (file.size() < FixedBytes + 2) return;
    const uint16_t own = WordAt(file, FixedBytes);
    if (own >= length) return;
    const uint8_t escape = file[EscapeOffset];
    Bytes filler;
    for (uint16_t i = 0; i < length - own; ++i) filler.push_back(uint8_t(escape + 1 + i % 2));
    file[FixedBytes] = uint8_t(length);
    file[FixedBytes + 1] = uint8_t(length >> 8);
    file.insert(file.begin() + FixedBytes + 2, filler.begin(), filler.end());
}

Input Split(const uint8_t* data, size_t size) {
    Input input;
    if (size == 0) return input;
    const uint8_t control = data[0];
    input.WithRows = (control & NoRowsBit) == 0;
    size_t at = 1;
    if ((control & ProtectBit) != 0 && at < size) {
        size_t length = data[at++];
        if (length > LongestPassword) length = LongestPassword;
        if (length > size - at) length = size - at;
        input.Password.assign(data + at, data + at + length);
        at += length;
        // A password has two bytes at least; a shorter one reads as plain.
        if (input.Password.size() < MinPasswordLength) input.Password.clear();
    }
    input.File.assign(data + at, data + size);
    if ((control & FullChunkBit) != 0) {
        uint16_t extra = (control >> FullChunkExtraShift) & FullChunkExtraMask;
        FillFirstChunk(input.File, uint16_t(FullChunk + (extra > 2 ? 2 : extra)));
    }
    return input;
}

Bytes Rows;
uint32_t RowsTaken = 0;

void TakeRow(uint16_t y, const uint8_t* row) {
    if (y != RowsTaken) FuzzFinding("row %u given out as row %u", unsigned(RowsTaken), unsigned(y));
    if (RowsTaken >= Reading.Height) FuzzFinding("a row past the last one");
    Rows.insert(Rows.end(), row, row + Reading.Width);
    ++RowsTaken;
}

VorkFault ReadWithCore(const Input& input) {
    FuzzWriteFile(FileName, input.File.data(), input.File.size());
    FileHandle file = 0;
    if (SysOpenForReading(FileName.c_str(), file) != 0)
        FuzzFinding("harness: cannot open %s", FileName.c_str());
    PasswordText password = {};
    password.Length = uint8_t(input.Password.size());
    for (size_t i = 0; i < input.Password.size(); ++i) password.Bytes[i + 1] = input.Password[i];
    Rows.clear();
    RowsTaken = 0;
    VorkFault fault = ReadVorkHeader(file, input.Password.empty() ? nullptr : &password);
    Bytes row(Reading.Width);
    if (fault == VorkFault::None) {
        if (input.WithRows) {
            Reading.Row = row.data();
            Reading.TakeRow = TakeRow;
        }
        fault = ReadVorkStream(file);
    }
    Reading.Row = nullptr;
    Reading.TakeRow = nullptr;
    SysCloseFile(file);
    ClearPassword(password);
    return fault;
}

// The rules the core checks and the tests' reader leaves alone.
bool KeepsTheCoresOwnRules(const Input& input, const VorkImage& image) {
    if (WordAt(input.File, WidthOffset) == 0 || WordAt(input.File, HeightOffset) == 0) return false;
    for (uint8_t level : image.Palette) {
        if (level > HighestLevel) return false;
    }
    const std::vector<uint16_t>& lengths = image.ChunkLengths;
    for (size_t i = 0; i + 1 < lengths.size(); ++i) {
        if (lengths[i] < FullChunk || lengths[i] > LongestChunk) return false;
    }
    return !lengths.empty() && lengths.back() >= ShortestLastChunk &&
           lengths.back() <= LongestChunk;
}

void CompareWithTheTestsReader(const Input& input, VorkFault fault) {
    const bool protect = !input.Password.empty();
    VorkImage image =
        protect ? ReadProtectedVork(input.File, input.Password) : ReadVork(input.File);
    if (fault == VorkFault::None) {
        if (!image.Error.empty())
            FuzzFinding("the core reads a file the tests' reader refuses: %s", image.Error.c_str());
        if (!KeepsTheCoresOwnRules(input, image))
            FuzzFinding("the core reads a file that breaks its own rules");
        if (input.WithRows && Rows != image.Pixels)
            FuzzFinding("the rows differ from the tests' reader's pixels");
        if (Bytes(Reading.Palette, Reading.Palette + PaletteBytes) != image.Palette)
            FuzzFinding("the palettes differ");
        if (Reading.Escape != image.Escape || Reading.Triples != image.Triples ||
            Reading.EndByte != image.EndByte || Reading.Chunks != image.ChunkLengths.size() ||
            Reading.StreamBytes != image.Stream.size())
            FuzzFinding("the numbers of the stream differ from the tests' reader's");
        return;
    }
    if (protect && fault >= VorkFault::PaletteLevel && fault != VorkFault::WrongPassword)
        FuzzFinding("a protected file refused for %s, not as a wrong password",
                    VorkFaultText(fault));
    if (image.Error.empty() && KeepsTheCoresOwnRules(input, image))
        FuzzFinding("the core refuses a file the tests' reader reads: %s", VorkFaultText(fault));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FileName.empty()) {
        FuzzStart(1, Arguments);
        FileName = FuzzPath("picture.vrk");
    }
    const Input input = Split(data, size);
    CompareWithTheTestsReader(input, ReadWithCore(input));
    return 0;
}
