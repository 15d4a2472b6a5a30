/*
 * Builds the reader's input from plain byte vectors, with chunk contents taken as given, so a test
 * can also state streams that no encoder would write.
 */
#include "tests/support/vork_files.h"

#include <random>

#include "tests/support/encode_canvas.h"

Bytes MakeVork(uint16_t width, uint16_t height, uint16_t escape, const std::vector<Bytes>& chunks,
               const Bytes& palette) {
    const char magic[] = "VORKV3";
    // Six bytes, without the terminating zero of the array.
    Bytes file =
        Concat({Bytes(magic, magic + 6), Word(width), Word(height), palette, Word(escape)});
    for (const Bytes& chunk : chunks) file = Concat({file, Word(uint16_t(chunk.size())), chunk});
    return file;
}

Bytes Alternating(size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(uint8_t(1 + i % 2));
    return bytes;
}

Bytes Truncated(Bytes file, size_t size) {
    // A size beyond the file's end would append zeros instead.
    file.resize(size);
    return file;
}

Bytes TestPassword(size_t length, uint32_t seed) {
    constexpr int Backspace = 0x7F;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0x20, 0xFF);
    Bytes password;
    while (password.size() < length) {
        int next = byte(random);
        // A rejected byte is drawn again, so the password still reaches its full length.
        if (next != Backspace) password.push_back(uint8_t(next));
    }
    return password;
}
