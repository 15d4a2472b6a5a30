#include "platform/card/preview_words.h"

namespace {

constexpr char Replacement = '?';
constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char DeleteCharacter = 0x7F;

}  // namespace

// A name is the user's, but a file name may hold any byte: an escape sequence in it must
// not reach the terminal, nor a line break split the hint.
std::string PrintableName(const char* name) {
    std::string printable = name;
    for (char& c : printable) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < FirstPrintable || byte == DeleteCharacter) c = Replacement;
    }
    return printable;
}

std::string CaptionText(const PreviewWords& words, const std::string& name, uint16_t width,
                        uint16_t height) {
    return std::string(words.Program) + ": " + name + " " + std::to_string(width) + "×" +
           std::to_string(height) + " · " + words.Keys;
}

std::string HintText(const PreviewWords& words, const std::string& name, const char* why) {
    return std::string(words.Program) + ": no preview (" + why + "); " + words.HintBefore + name +
           words.HintAfter;
}
