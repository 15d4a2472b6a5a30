// Seeded random and mutated PCX files for the header check and the decoder on the emulated
// card. A process end returns here through HostExitHook. Every case must end, and:
//   - the header check refuses or accepts exactly as its rules say, with the canvas, mode
//     and size class they give;
//   - the decoder closes its file, sets the status its rules give, takes the palette only
//     from a trailer that is there, loads the card only when asked with 1, and paints only
//     within rows y0 to yEnd (the row below the picture included) and columns x0 to
//     x0 + w (the width and one padding byte) when BytesPerLine exceeds the width w, else
//     columns x0 to x0 + w - 1.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/conversion_state.h"
#include "gtest/gtest.h"
#include "pcx/pcx.h"
#include "platform/card/card.h"
#include "platform/host/host.h"
#include "tests/support/card_faults.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/run_munk.h"
#include "video/frame_buffer.h"

namespace {

constexpr uint16_t Mode640x400 = 0x100;
constexpr uint32_t Seed = 20240611;
constexpr int HeaderCases = 3000;
constexpr int DecodeCases = 4000;
constexpr unsigned CaseSeconds = 10;  // far beyond any case; a hang ends the test
constexpr uint8_t Untouched = 0xEE;   // no 6-bit level, so neither a palette nor the DAC holds it
constexpr uint32_t AddressMask = CardMemoryBytes - 1;
constexpr size_t PageBytes = 4096;
// Cases whose allowed area is larger than this are checked for everything but the area.
constexpr uint32_t LargestCheckedArea = 1u << 20;

// ---- Process ends -----------------------------------------------------------------------

std::jmp_buf Harness;
volatile int ExitCode = -1;

void ReturnToHarness(uint8_t code) {
    ExitCode = code;
    std::longjmp(Harness, 1);
}

// Each returns the exit code of the process end it took, or -1 when the call returned. A
// case taking longer than CaseSeconds ends the test program.
int CaughtHeaderCheck(const char* path) {
    ExitCode = -1;
    alarm(CaseSeconds);
    if (setjmp(Harness) == 0) CheckPcxHeader(path);
    alarm(0);
    return ExitCode;
}

int CaughtDecode(const char* path, uint8_t loadPalette, uint16_t x0, uint16_t y0) {
    ExitCode = -1;
    alarm(CaseSeconds);
    if (setjmp(Harness) == 0) DecodePcx(path, loadPalette, x0, y0);
    alarm(0);
    return ExitCode;
}

// Console output of refusals goes to /dev/null while the cases run; problems are collected
// and reported once standard output is back.
class QuietConsole {
   public:
    QuietConsole() : Saved(dup(STDOUT_FILENO)) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietConsole() {
        dup2(Saved, STDOUT_FILENO);
        close(Saved);
    }

   private:
    int Saved;
};

int NextFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

struct Problems {
    std::vector<std::string> List;
    void Add(int index, const std::string& what) {
        if (List.size() < 20) List.push_back("case " + std::to_string(index) + ": " + what);
    }
};

// ---- Reading the rules off the file ------------------------------------------------------

// Header bytes as a read of the file gives them: zero past its end.
uint8_t ByteAt(const Bytes& file, size_t offset) { return offset < file.size() ? file[offset] : 0; }

uint16_t WidthOf(const Bytes& file) {
    return uint16_t(WordAt(file, PcxFieldXmax) - WordAt(file, PcxFieldXmin) + 1);
}

uint16_t HeightOf(const Bytes& file) {
    return uint16_t(WordAt(file, PcxFieldYmax) - WordAt(file, PcxFieldYmin) + 1);
}

// ---- Random files -------------------------------------------------------------------------

class Dice {
   public:
    explicit Dice(uint32_t seed) : Engine(seed) {}
    uint32_t Below(uint32_t limit) { return uint32_t(Engine() % limit); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    uint8_t Byte() { return uint8_t(Engine()); }
    // Small values, the edges of 16 bits, the heights where the display mode changes, or
    // anything.
    uint16_t Word() {
        static constexpr uint16_t ModeBorders[] = {200, 201, 400, 401, 480,
                                                   481, 600, 601, 768, 769};
        switch (Below(5)) {
            case 0:
                return uint16_t(Below(8));
            case 1:
                return uint16_t(0xFFFF - Below(8));
            case 2:
                return uint16_t(Below(1200));
            case 3:
                return ModeBorders[Below(std::size(ModeBorders))];
            default:
                return uint16_t(Engine());
        }
    }

   private:
    std::mt19937 Engine;
};

// A PCX byte stream with many run codes, counts of 0 included.
Bytes RandomBody(Dice& dice, size_t length) {
    Bytes body;
    for (size_t i = 0; i < length; ++i) {
        body.push_back(dice.Chance(40) ? uint8_t(PcxRunFlag | dice.Below(64)) : dice.Byte());
    }
    return body;
}

Bytes RandomLevels(Dice& dice) {
    Bytes levels(PaletteBytes);
    for (uint8_t& level : levels) level = dice.Byte();
    return levels;
}

void Mutate(Dice& dice, Bytes& file) {
    for (uint32_t n = dice.Below(6); n > 0 && !file.empty(); --n) {
        file[dice.Below(uint32_t(file.size()))] = dice.Byte();
    }
    if (dice.Chance(20)) file.resize(dice.Below(uint32_t(file.size()) + 1));
}

// Small pictures, where the painted area can be checked byte by byte, mostly; some with
// wild header words; some plain noise.
Bytes RandomPcx(Dice& dice) {
    Bytes file;
    switch (dice.Below(5)) {
        case 0: {
            file.resize(dice.Below(1500));
            for (uint8_t& byte : file) byte = dice.Byte();
            if (file.size() > PcxFieldBitsPerPixel && dice.Chance(70)) {
                file[PcxFieldManufacturer] = PcxManufacturer;
                file[PcxFieldBitsPerPixel] = PcxBitsPerPixel;
            }
            break;
        }
        case 1: {
            uint16_t width = uint16_t(dice.Below(8) == 0 ? 0 : dice.Below(70));
            uint16_t widths[] = {0,
                                 uint16_t(width - 1),
                                 width,
                                 uint16_t(width + 1),
                                 uint16_t(width + 2),
                                 uint16_t(dice.Below(100))};
            uint16_t bytesPerLine = widths[dice.Below(6)];
            uint16_t height = uint16_t(dice.Below(40));
            Bytes palette = dice.Chance(50) ? RandomLevels(dice) : Bytes{};
            file =
                MakePcx(width, height, bytesPerLine, RandomBody(dice, dice.Below(3000)), palette);
            if (dice.Chance(30)) file[PcxFieldNPlanes] = 3;
            if (dice.Chance(30)) {
                uint16_t xmin = dice.Word();
                SetPcxWord(file, PcxFieldXmin, xmin);
                SetPcxWord(file, PcxFieldXmax, uint16_t(xmin + width - 1));
            }
            break;
        }
        case 2: {
            uint16_t width = uint16_t(1 + dice.Below(40));
            uint16_t height = uint16_t(1 + dice.Below(20));
            Bytes pixels(size_t(width) * height);
            uint8_t colour = dice.Byte();
            for (uint8_t& pixel : pixels) pixel = dice.Chance(70) ? colour : (colour = dice.Byte());
            file = MakePicturePcx(pixels, width, height, RandomLevels(dice));
            break;
        }
        default: {
            file = MakePcx(0, 0, 0, RandomBody(dice, dice.Below(2500)),
                           dice.Chance(50) ? RandomLevels(dice) : Bytes{});
            for (PcxField field :
                 {PcxFieldXmin, PcxFieldYmin, PcxFieldXmax, PcxFieldYmax, PcxFieldBytesPerLine}) {
                SetPcxWord(file, field, dice.Word());
            }
            break;
        }
    }
    Mutate(dice, file);
    return file;
}

// Short files with the three checked bytes mostly right.
Bytes RandomHeader(Dice& dice) {
    Bytes file(dice.Chance(25)   ? dice.Below(16)
               : dice.Chance(30) ? 16 + dice.Below(8)
                                 : PcxHeaderBytes);
    for (uint8_t& byte : file) byte = dice.Byte();
    const uint8_t required[][2] = {{PcxFieldManufacturer, PcxManufacturer},
                                   {PcxFieldEncoding, PcxRleEncoding},
                                   {PcxFieldBitsPerPixel, PcxBitsPerPixel}};
    for (const auto& [offset, value] : required) {
        if (offset < file.size() && dice.Chance(85)) file[offset] = value;
    }
    for (size_t offset = PcxFieldXmin; offset + 1 < std::min<size_t>(file.size(), 16);
         offset += 2) {
        uint16_t word = dice.Word();
        file[offset] = uint8_t(word);
        file[offset + 1] = uint8_t(word >> 8);
    }
    // One plane, or the plane count 0, in most whole headers.
    if (file.size() > PcxFieldNPlanes && dice.Chance(85)) {
        file[PcxFieldNPlanes] = uint8_t(dice.Below(2));
    }
    // A picture without columns, where the width field then decides alone.
    if (file.size() >= 16 && dice.Chance(15)) {
        SetPcxWord(file, PcxFieldXmax, uint16_t(WordAt(file, PcxFieldXmin) - 1));
        if (dice.Chance(50)) SetPcxWord(file, PcxFieldHDpi, 0);
    }
    // Most whole headers are followed by a palette, a few pixel bytes before it, and now and
    // then a byte too few or a wrong marker.
    if (file.size() == PcxHeaderBytes && dice.Chance(90)) {
        file.resize(PcxHeaderBytes + dice.Below(4) + PcxPaletteTrailerBytes - dice.Below(2));
        for (size_t i = PcxHeaderBytes; i < file.size(); ++i) file[i] = dice.Byte();
        file[file.size() - PcxPaletteTrailerBytes] = dice.Chance(90) ? PcxPaletteMarker : 11;
    }
    return file;
}

// ---- Header check ---------------------------------------------------------------------------

struct HeaderOutcome {
    int ExitCode;  // -1 when the check returns
    uint16_t Width, Height, Mode;
    uint32_t SizeClass;
};

bool operator==(const HeaderOutcome& a, const HeaderOutcome& b) {
    if (a.ExitCode != b.ExitCode) return false;
    return a.ExitCode != -1 || (a.Width == b.Width && a.Height == b.Height && a.Mode == b.Mode &&
                                a.SizeClass == b.SizeClass);
}

std::string Describe(const HeaderOutcome& outcome) {
    std::ostringstream text;
    if (outcome.ExitCode != -1) {
        text << "exit " << outcome.ExitCode;
    } else {
        text << outcome.Width << "x" << outcome.Height << " mode " << std::hex << outcome.Mode
             << std::dec << " class " << outcome.SizeClass;
    }
    return text.str();
}

constexpr int ShortRead = 100;

HeaderOutcome ExpectedHeaderOutcome(const Bytes& file) {
    if (file.size() < 12) return {ShortRead, 0, 0, 0, 0};
    if (file[0] != 10) return {2, 0, 0, 0, 0};
    if (file[2] != 1) return {3, 0, 0, 0, 0};
    if (file[3] != 8) return {3, 0, 0, 0, 0};
    if (file.size() < 16) return {ShortRead, 0, 0, 0, 0};
    if (file.size() > PcxFieldNPlanes && file[PcxFieldNPlanes] > 1) return {3, 0, 0, 0, 0};
    if (file.size() < 897 || file[file.size() - 769] != 12) return {3, 0, 0, 0, 0};
    uint16_t width = std::max(WordAt(file, PcxFieldHDpi), WidthOf(file));
    uint16_t height = std::max(WordAt(file, PcxFieldVDpi), HeightOf(file));
    if (width == 0) return {2, 0, 0, 0, 0};
    struct Row {
        uint16_t MinHeight, Mode;
        uint32_t SizeClass;
    };
    const Row rows[] = {{769, 0x107, 5}, {601, 0x105, 4}, {481, 0x103, 3},
                        {401, 0x101, 2}, {201, 0x100, 1}, {1, 0x100, 0}};
    for (const Row& row : rows) {
        if (height >= row.MinHeight) return {-1, width, height, row.Mode, row.SizeClass};
    }
    return {-1, width, height, 0, 0};
}

TEST(PcxFuzz, HeaderCheckFollowsItsRules) {
    Dice dice(Seed);
    std::string dir = TempDir();
    std::string path = dir + "/header.pcx";
    Problems problems;
    HostExitHook = ReturnToHarness;
    {
        QuietConsole quiet;
        int firstFree = NextFreeDescriptor();
        for (int i = 0; i < HeaderCases; ++i) {
            Bytes file = RandomHeader(dice);
            WriteFileBytes(path, file);
            State = ConversionState{};
            HeaderOutcome got = {CaughtHeaderCheck(path.c_str()), State.PictureWidth,
                                 State.PictureHeight, State.VesaMode, State.SizeClass};
            HeaderOutcome expected = ExpectedHeaderOutcome(file);
            if (!(got == expected)) {
                problems.Add(i, "got " + Describe(got) + ", expected " + Describe(expected));
            }
            // A refusal leaves the file open, as the converter does when it ends.
            for (int fd = firstFree; fd < firstFree + 4; ++fd) close(fd);
        }
    }
    HostExitHook = nullptr;
    for (const std::string& problem : problems.List) ADD_FAILURE() << problem;
}

// ---- Decoder --------------------------------------------------------------------------------

// The card's memory as pages: which were touched, and handing them back zeroed.
class CardPages {
   public:
    CardPages() : Memory(CardMemory()), Resident(CardMemoryBytes / PageBytes) {}

    void Clear() { ASSERT_EQ(madvise(Memory, CardMemoryBytes, MADV_DONTNEED), 0); }

    // Linear addresses of the non-zero bytes.
    std::vector<uint32_t> NonZero() {
        std::vector<uint32_t> addresses;
        bool known = mincore(Memory, CardMemoryBytes, Resident.data()) == 0;
        static const uint8_t Zeros[PageBytes] = {};
        for (uint32_t page = 0; page < Resident.size(); ++page) {
            if (known && (Resident[page] & 1) == 0) continue;
            const uint8_t* bytes = Memory + page * PageBytes;
            if (std::memcmp(bytes, Zeros, PageBytes) == 0) continue;
            for (uint32_t i = 0; i < PageBytes; ++i) {
                if (bytes[i] != 0) addresses.push_back(page * uint32_t(PageBytes) + i);
            }
        }
        return addresses;
    }

   private:
    uint8_t* Memory;
    std::vector<unsigned char> Resident;
};

// Addresses of every pixel the decoder may paint, as a bit per card byte.
class AllowedArea {
   public:
    AllowedArea() : Bits(CardMemoryBytes / 64) {}

    // False when the area is too large to list.
    bool Mark(const Bytes& file, uint16_t x0, uint16_t y0) {
        std::fill(Bits.begin(), Bits.end(), 0);
        uint16_t width = WidthOf(file);
        uint16_t height = HeightOf(file);
        // The columns painted: the width, and the first padding byte when there is one.
        uint32_t rowLen = WordAt(file, PcxFieldBytesPerLine) > width ? width + 1u : width;
        // Rows y0 .. y0 + height, the last being the row below; none when y0 + height passes
        // 65535, since the row end then lies below the start.
        uint32_t rows = uint32_t(y0) + height > 0xFFFF || height == 0 ? 0 : height + 1u;
        if (rowLen == 0 || rows == 0) return true;
        if (uint64_t(rows) * rowLen > LargestCheckedArea) return false;
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t i = 0; i < rowLen; ++i) {
                uint32_t y = y0 + r;
                uint16_t x = uint16_t(x0 + i);
                uint32_t address = (y * Video.ScanLineBytes + x + Video.PageBase) & AddressMask;
                Bits[address / 64] |= uint64_t(1) << (address % 64);
            }
        }
        return true;
    }

    bool Contains(uint32_t address) const { return (Bits[address / 64] >> (address % 64)) & 1; }

   private:
    std::vector<uint64_t> Bits;
};

struct Origin {
    uint16_t X0, Y0;
};

Origin RandomOrigin(Dice& dice) {
    switch (dice.Below(5)) {
        case 0:
            return {uint16_t(dice.Below(700)), uint16_t(dice.Below(500))};
        case 1:
            return {uint16_t(0xFFFF - dice.Below(80)), uint16_t(dice.Below(50))};
        case 2:
            return {uint16_t(dice.Below(50)), uint16_t(0xFFFF - dice.Below(50))};
        default:
            return {0, 0};
    }
}

TEST(PcxFuzz, DecoderStaysWithinItsRowsAndColumns) {
    FreshCard();
    SetVesaMode(Mode640x400);
    CardPages pages;
    AllowedArea area;
    Dice dice(Seed + 1);
    std::string dir = TempDir();
    std::string path = dir + "/picture.pcx";
    Problems problems;
    int areasChecked = 0;
    HostExitHook = ReturnToHarness;
    {
        QuietConsole quiet;
        for (int i = 0; i < DecodeCases; ++i) {
            Bytes file = RandomPcx(dice);
            Origin origin = RandomOrigin(dice);
            uint8_t loadPalette = uint8_t(dice.Below(3));
            WriteFileBytes(path, file);
            pages.Clear();
            std::memset(State.Palette, Untouched, sizeof State.Palette);
            std::memset(Card.Dac, Untouched, sizeof Card.Dac);
            int freeBefore = NextFreeDescriptor();

            int exitCode = CaughtDecode(path.c_str(), loadPalette, origin.X0, origin.Y0);
            if (exitCode != -1) {
                problems.Add(i, "the decoder ended the process with " + std::to_string(exitCode));
                continue;
            }
            if (NextFreeDescriptor() != freeBefore) {
                problems.Add(i, "the file was left open");
                for (int fd = freeBefore; fd < freeBefore + 4; ++fd) close(fd);
            }

            bool eightBit = ByteAt(file, PcxFieldManufacturer) == PcxManufacturer &&
                            ByteAt(file, PcxFieldBitsPerPixel) == PcxBitsPerPixel;
            bool statusRight = eightBit ? PcxStatus == PcxDecoded || PcxStatus == PcxCutShort
                                        : PcxStatus == PcxNotEightBit;
            if (!statusRight) {
                problems.Add(i, "status " + std::to_string(PcxStatus));
            }

            Bytes palette(PaletteBytes, Untouched);
            size_t size = file.size();
            bool trailer = eightBit && size >= PcxSmallestWithPalette &&
                           file[size - PcxPaletteTrailerBytes] == PcxPaletteMarker;
            if (trailer) {
                for (size_t j = 0; j < PaletteBytes; ++j) {
                    palette[j] = uint8_t(file[size - PaletteBytes + j] >> 2);
                }
            }
            Bytes dac = trailer && loadPalette == 1 ? palette : Bytes(PaletteBytes, Untouched);
            if (Bytes(State.Palette, State.Palette + PaletteBytes) != palette) {
                problems.Add(i, "wrong palette");
            }
            if (Bytes(Card.Dac, Card.Dac + CardDacBytes) != dac) problems.Add(i, "wrong DAC");

            std::vector<uint32_t> painted = pages.NonZero();
            if (!eightBit) {
                if (!painted.empty()) problems.Add(i, "painted a file it refused");
                continue;
            }
            if (!area.Mark(file, origin.X0, origin.Y0)) continue;
            ++areasChecked;
            for (uint32_t address : painted) {
                if (!area.Contains(address)) {
                    problems.Add(i, "painted outside its rows and columns, at address " +
                                        std::to_string(address));
                    break;
                }
            }
        }
    }
    HostExitHook = nullptr;
    for (const std::string& problem : problems.List) ADD_FAILURE() << problem;
    // Most cases are small enough for the area check; were they not, it would check little.
    EXPECT_GT(areasChecked, DecodeCases / 2);
}

}  // namespace
