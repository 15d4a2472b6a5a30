// Opening a VORK file in the page, as vork info, show and export do: the figures on the
// console, the picture for the page's screen, and the picture again as a PCX that munk
// converts back to the same file. It runs like munk, one run per opening: arguments the
// file's name and "p" when it is protected, the password as keys ending with Enter.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/console.h"
#include "encoding/protection.h"
#include "platform/card/card.h"
#include "platform/web/web.h"
#include "video/dac_level.h"
#include "vork/vork.h"

namespace {

constexpr uint8_t Opaque = 255;
constexpr uint8_t Refused = 1;  // vork's exit code for a file it refuses
// The page holds a picture of at most as many pixels as the card has bytes: every canvas
// munk writes fits them.
constexpr uint32_t LargestPicture = CardMemoryBytes;

// The password of the file being opened, kept until its stream is read.
PasswordText PagePassword = {};

void ForgetPagePassword() {
    for (uint8_t& byte : PagePassword.Bytes) byte = 0;
    PagePassword.Length = 0;
}

std::vector<uint8_t> Pixels;  // Reading.Width x Reading.Height colour indexes, from the top
std::vector<uint8_t> Row;
bool PictureRead = false;

void WriteConsole(const std::string& text) { PageConsoleWrite(text.data(), uint32_t(text.size())); }

[[noreturn]] void RefuseFile(const char* name, const char* why) {
    ForgetPagePassword();
    WriteConsole(std::string(name) + ": " + why + "\n");
    PageEnd(Refused);
}

void KeepRow(uint16_t y, const uint8_t* row) {
    std::copy(row, row + Reading.Width, Pixels.begin() + size_t(y) * Reading.Width);
}

// The password by the rules of munk's dialogue, from the keys the page gave. The page echoes
// no key (SysConsoleEcho), so the line is read as shown: a hidden one would end with a new
// line on the console, which vork's output does not have.
void TakePassword(const char* name) {
    Line line;
    if (!ReadLine(line, Echo::Shown) || line.Length == 0) RefuseFile(name, "no password given");
    if (line.Length < MinPasswordLength)
        RefuseFile(name, "the password must have at least 2 characters");
    PagePassword.Length = line.Length;
    for (uint8_t i = 0; i < line.Length; ++i) PagePassword.Bytes[i + 1] = line.Bytes[i];
    ClearLine(line);
}

std::vector<uint8_t> Rgba;
char* PcxBytes = nullptr;
size_t PcxLength = 0;

}  // namespace

extern "C" __attribute__((export_name("WebOpenVork"))) void WebOpenVork() {
    const char* name = SysArgument(1);
    const bool protect = SysArgument(2)[0] == 'p';
    FileHandle file = 0;
    if (SysOpenForReading(name, file) != 0) RefuseFile(name, "cannot be opened");
    // Without the password first, so that a file that is no VORK file at all is refused
    // before the password is looked at.
    VorkFault fault = ReadVorkHeader(file, nullptr);
    if (fault == VorkFault::None && protect) {
        TakePassword(name);
        fault = ReadVorkHeader(file, &PagePassword);
    }
    if (fault != VorkFault::None) RefuseFile(name, VorkFaultText(fault));
    const uint32_t pixels = uint32_t(Reading.Width) * Reading.Height;
    if (pixels <= LargestPicture) {
        Pixels.assign(pixels, 0);
        Pixels.shrink_to_fit();
        Rgba.clear();
        Row.assign(Reading.Width, 0);
        Reading.Row = Row.data();
        Reading.TakeRow = KeepRow;
    }
    fault = ReadVorkStream(file);
    ForgetPagePassword();
    SysCloseFile(file);
    if (InfoRefuses(protect, fault)) RefuseFile(name, VorkFaultText(fault));
    WriteConsole(InfoLines(protect, fault));
    PictureRead = fault == VorkFault::None && pixels <= LargestPicture;
    PageEnd(0);
}

// The picture of the file last opened, when it read back whole, as RGBA rows from the top;
// nullptr when there is none.
extern "C" __attribute__((export_name("WebVorkPicture"))) const uint8_t* WebVorkPicture() {
    if (!PictureRead) return nullptr;
    uint8_t colours[ColourCount][4];
    for (uint16_t entry = 0; entry < ColourCount; ++entry) {
        for (uint8_t component = 0; component < 3; ++component)
            colours[entry][component] = WidenDacLevel(Reading.Palette[entry * 3 + component]);
        colours[entry][3] = Opaque;
    }
    Rgba.resize(Pixels.size() * 4);
    uint8_t* out = Rgba.data();
    for (uint8_t index : Pixels) {
        for (uint8_t component = 0; component < 4; ++component) *out++ = colours[index][component];
    }
    return Rgba.data();
}

extern "C" __attribute__((export_name("WebVorkWidth"))) uint32_t WebVorkWidth() {
    return Reading.Width;
}

extern "C" __attribute__((export_name("WebVorkHeight"))) uint32_t WebVorkHeight() {
    return Reading.Height;
}

// The picture as vork export writes it to a PCX; nullptr when there is no picture.
extern "C" __attribute__((export_name("WebVorkPcx"))) const char* WebVorkPcx() {
    if (!PictureRead) return nullptr;
    free(PcxBytes);
    PcxBytes = nullptr;
    FILE* out = open_memstream(&PcxBytes, &PcxLength);
    if (out == nullptr) return nullptr;
    const bool written =
        WritePcx(out, Reading.Width, Reading.Height, Reading.Palette, Pixels.data());
    if (fclose(out) != 0 || !written) return nullptr;
    return PcxBytes;
}

extern "C" __attribute__((export_name("WebVorkPcxLength"))) uint32_t WebVorkPcxLength() {
    return uint32_t(PcxLength);
}
