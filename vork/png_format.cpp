// PNG through libpng: 8 bits per pixel with the picture's 256 colours as its palette, so
// that every pixel keeps its colour index as well as its colour.
//
// libpng reports a failure by a long jump to the setjmp of the call in progress; each
// procedure here sets its own and holds nothing that needs destroying across it.
#include <png.h>

#include <csetjmp>

#include "vork/vork.h"

namespace {

constexpr int BitDepth = 8;
constexpr int PaletteEntries = 256;

png_structp Png = nullptr;
png_infop Info = nullptr;

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    FormatError = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool Abandon() {
    DiscardPng();
    return false;
}

}  // namespace

bool BeginPng(FILE* out, uint16_t width, uint16_t height, const uint8_t* palette) {
    Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (Png == nullptr) {
        FormatError = "libpng cannot start";
        return false;
    }
    Info = png_create_info_struct(Png);
    if (Info == nullptr) {
        FormatError = "libpng cannot start";
        return Abandon();
    }
    png_color colours[PaletteEntries];
    for (int entry = 0; entry < PaletteEntries; ++entry) {
        colours[entry].red = WidenDacLevel(palette[entry * 3]);
        colours[entry].green = WidenDacLevel(palette[entry * 3 + 1]);
        colours[entry].blue = WidenDacLevel(palette[entry * 3 + 2]);
    }
    if (setjmp(png_jmpbuf(Png))) return Abandon();
    png_init_io(Png, out);
    png_set_IHDR(Png, Info, width, height, BitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(Png, Info, colours, PaletteEntries);
    png_write_info(Png, Info);
    return true;
}

bool PutPngRow(const uint8_t* row) {
    if (Png == nullptr) return false;
    if (setjmp(png_jmpbuf(Png))) return Abandon();
    png_write_row(Png, row);
    return true;
}

bool FinishPng() {
    if (Png == nullptr) return false;
    if (setjmp(png_jmpbuf(Png))) return Abandon();
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

void DiscardPng() { png_destroy_write_struct(&Png, &Info); }
