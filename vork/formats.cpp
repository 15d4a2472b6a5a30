// The formats export writes, found by name or by the extension of the output's name.
#include <strings.h>

#include "vork/vork.h"

// WriteFailure falls back on this text only when the failed write left errno at 0; WritePicture
// clears it before each picture.
std::string FormatError;

namespace {

// A null last member is allowed: WritePicture tests it before calling.
constexpr PictureFormat Formats[] = {
    {"png", ".png", "\x89PNG\r\n\x1a\n", BeginPng, PutPngRow, FinishPng, DiscardPng},
    {"ppm", ".ppm", "P6\n", BeginPpm, PutPpmRow, FinishPpm, nullptr},
    {"pcx", ".pcx", "\x0a\x05\x01\x08", BeginPcx, PutPcxRow, FinishPcx, nullptr},
};

}  // namespace

const PictureFormat* FindFormat(const std::string& name) {
    for (const PictureFormat& format : Formats) {
        if (name == format.Name) return &format;
    }
    return nullptr;
}

const PictureFormat* FormatOfPath(const std::string& path) {
    size_t dot = path.rfind('.');
    // In "a.png/out" the last dot belongs to a directory, so the path has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return nullptr;
    for (const PictureFormat& format : Formats) {
        // Compared from the dot on, ignoring case: "x.PNG" finds png.
        if (strcasecmp(path.c_str() + dot, format.Extension) == 0) return &format;
    }
    return nullptr;
}
