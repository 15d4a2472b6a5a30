/*
 * Reads a file back from front to end: Read checks the fixed part, unscrambles the palette and
 * hands the chunks in order to one Expansion, which carries the pixels so far and the kind of the
 * last code from chunk to chunk. Both public readers share that path; the protected one first
 * derives its keys from the password. The meaning of an escape depends on how many pixels are
 * already out: it opens a triple before the last pixel and the end marker after it. The first
 * fault is kept and ends the reading.
 */
#include "tests/support/independent_reader.h"

#include <cstddef>

namespace {

// The format, as a reader knows it.
const char Magic[] = "VORKV3";
constexpr size_t MagicBytes = 6;
constexpr size_t WidthOffset = 6;
constexpr size_t HeightOffset = 8;
constexpr size_t PaletteOffset = 10;
constexpr size_t PaletteSize = 768;
constexpr size_t EscapeOffset = 778;
constexpr size_t StreamOffset = 780;
constexpr size_t ScrambledPaletteBytes = 766;
constexpr int TripleMin = 3;
constexpr int TripleMax = 255;
constexpr uint8_t PlainEndByte = 1;

// The key constants of protected files.
constexpr int64_t Multiplier = 31415821;
constexpr int64_t SplitBase = 10000;
constexpr int64_t RunModulus = SplitBase * SplitBase;
constexpr int64_t PaletteMiddle = SplitBase / 10;
constexpr int64_t PaletteModulus = SplitBase * SplitBase / 100;
constexpr int64_t Increment = 1;
constexpr int KeyModulus = 255;

// A sum over the password bytes, wrapped to 16 bits and read as signed.
int64_t SignedWord(int64_t sum) { return int16_t(uint16_t(sum & 0xFFFF)); }

struct Scrambling {
    bool Active = false;
    Bytes Password;
    VorkKeys Keys = {0, 0};

    // The key byte of the t-th triple (from 1) and the password byte of the end marker.
    uint8_t PasswordByte(uint32_t index) const { return Password[index % Password.size()]; }
    // The sum is taken modulo 255, so the key fits a byte. With password bytes 65, 66 and run key
    // 232, the first triple has key (65 + 232) % 255 = 42, and a count of 5 is stored as 5 ^ 42 =
    // 47.
    int TripleKey(uint32_t t) const { return (PasswordByte(t - 1) + Keys.Run) % KeyModulus; }
};

struct Expansion {
    VorkImage& Image;
    const Scrambling& Scramble;
    uint32_t Total;
    bool Ended = false;
    bool LastWasLiteral = false;  // the code before the end marker

    // Keeps the first fault, and returns false so that a caller can report and stop in one
    // statement.
    bool Fail(const std::string& what) {
        if (Image.Error.empty()) Image.Error = what;
        return false;
    }

    // Expands one chunk; codes must lie wholly inside it.
    bool ExpandChunk(const uint8_t* bytes, uint16_t length, bool lastChunk) {
        uint16_t i = 0;
        while (i < length) {
            if (Ended) return Fail("stream bytes after the end marker");
            uint8_t code = bytes[i];
            if (code != Image.Escape) {
                if (Image.Pixels.size() == Total) return Fail("a pixel after the last one");
                Image.Pixels.push_back(code);
                ++i;
                LastWasLiteral = true;
                continue;
            }
            if (Image.Pixels.size() == Total) {
                if (length - i < 2) return Fail("end marker split between chunks");
                if (!LastWasLiteral) return Fail("the last pixel is in a run, not a literal");
                Image.EndByte = bytes[i + 1];
                Ended = true;
                i = uint16_t(i + 2);
                // The marker must close both its chunk and the file; an empty chunk after it is
                // refused too.
                if (i != length || !lastChunk) return Fail("data after the end marker");
                return CheckEndByte(length);
            }
            if (length - i < 3) return Fail("triple split between chunks");
            ++Image.Triples;
            int count = bytes[i + 1];
            if (Scramble.Active) count ^= Scramble.TripleKey(Image.Triples);
            uint8_t colour = bytes[i + 2];
            if (count < TripleMin || count > TripleMax) return Fail("triple count out of range");
            if (count > int(Total - Image.Pixels.size())) return Fail("triple beyond the canvas");
            if (colour == Image.Escape) return Fail("triple of the escape colour");
            Image.Pixels.insert(Image.Pixels.end(), size_t(count), colour);
            i = uint16_t(i + 3);
            LastWasLiteral = false;
        }
        return true;
    }

    bool CheckEndByte(uint16_t lastLength) {
        uint8_t expected = PlainEndByte;
        if (Scramble.Active) {
            // p is where the marker's escape stands in the last chunk, which ends with the two
            // marker bytes. For length 10, one triple, password bytes 65, 66 and run key 232: p =
            // 8, the sum is 66 + 232 = 298, and (298 ^ 8) ^ 1 = 291, cut to the byte 35.
            uint32_t p = uint32_t(lastLength - 2);
            int sum = Scramble.PasswordByte(Image.Triples) + Scramble.Keys.Run;
            expected = uint8_t((sum ^ int(p % KeyModulus)) ^ PlainEndByte);
        }
        if (Image.EndByte != expected) return Fail("wrong end byte (check failed)");
        return true;
    }
};

VorkImage Read(const Bytes& file, const Scrambling& keys) {
    VorkImage image;
    if (file.size() < StreamOffset) {
        image.Error = "shorter than the fixed part";
        return image;
    }
    if (std::string(file.begin(), file.begin() + MagicBytes) != Magic) {
        image.Error = "no VORKV3 magic";
        return image;
    }
    image.Width = WordAt(file, WidthOffset);
    image.Height = WordAt(file, HeightOffset);
    image.Palette.assign(file.begin() + PaletteOffset, file.begin() + PaletteOffset + PaletteSize);
    image.Escape = WordAt(file, EscapeOffset);
    if (image.Escape > 255) {
        image.Error = "escape word above 255";
        return image;
    }
    if (keys.Active) {
        // Undoes an addition followed by an XOR, byte by byte modulo 256; the last two of the 768
        // bytes are stored plain. With password byte 65 and palette key 209, a stored 154 gives
        // 154 ^ 65 = 219, then 219 - 209 = 10.
        for (size_t i = 0; i < ScrambledPaletteBytes; ++i) {
            uint8_t mixed = uint8_t(image.Palette[i] ^ keys.PasswordByte(uint32_t(i)));
            image.Palette[i] = uint8_t(mixed - keys.Keys.Palette);
        }
    }

    Expansion expansion{image, keys, uint32_t(image.Width) * image.Height};
    size_t at = StreamOffset;
    while (at < file.size()) {
        if (file.size() - at < 2) {
            expansion.Fail("chunk length cut off");
            break;
        }
        uint16_t length = WordAt(file, at);
        at += 2;
        if (file.size() - at < length) {
            expansion.Fail("chunk runs past the end of the file");
            break;
        }
        image.ChunkLengths.push_back(length);
        image.Stream.insert(image.Stream.end(), file.begin() + long(at),
                            file.begin() + long(at + length));
        bool last = at + length == file.size();
        if (!expansion.ExpandChunk(file.data() + at, length, last)) break;
        at += length;
    }
    if (!expansion.Ended) expansion.Fail("no end marker");
    return image;
}

}  // namespace

VorkImage ReadVork(const Bytes& file) { return Read(file, Scrambling{}); }

VorkImage ReadProtectedVork(const Bytes& file, const Bytes& password) {
    Scrambling keys;
    keys.Active = true;
    keys.Password = password;
    keys.Keys = VorkKeysOf(password);
    return Read(file, keys);
}

// The run key is one step of the generator, (multiplier x s) mod D^2, taken here in 64 bits
// at once; the palette key has no such closed form and follows the split steps.
VorkKeys VorkKeysOf(const Bytes& password) {
    int64_t length = int64_t(password.size());
    int64_t byteSum = 0;
    for (uint8_t byte : password) byteSum += byte;
    // Password bytes 65, 66 give byteSum 131, s1 = 2 * 65 + 131 = 261 and s2 = 66 + 262 = 328.
    int64_t s1 = SignedWord(length * password[0] + byteSum);
    int64_t s2 = SignedWord((length - 1) * password[1] + 2 * byteSum);

    int64_t runStep = Multiplier * s1 % RunModulus;
    // Splits the multiplier into 3141 and 5821. For s2 = 328, m = 328 * 3141 % 10000 = 248 and the
    // step is (248000 + 1909288) % 1000000 = 157288, so the palette key is 157289 % 255 = 209; the
    // run key for s1 = 261 is 232.
    int64_t a = Multiplier / SplitBase;
    int64_t b = Multiplier % SplitBase;
    int64_t q = s2 / SplitBase;
    int64_t r = s2 % SplitBase;
    int64_t m = (r * a + q * b) % SplitBase;
    int64_t paletteStep = (m * PaletteMiddle + r * b) % PaletteModulus;
    return {uint8_t((runStep + Increment) % KeyModulus),
            uint8_t((paletteStep + Increment) % KeyModulus)};
}
