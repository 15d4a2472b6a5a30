// The card's canvas as a picture in the terminal, drawn by chafa on the alternate screen of
// the controlling terminal (/dev/tty), whatever standard output is: sixel, kitty or iTerm2
// graphics where the terminal has them, Unicode block symbols in its best colours elsewhere,
// scaled to the terminal, with one caption line under it that names the picture and the keys.
// chafa is loaded when the picture is to be shown. Leaving brings the user's screen back with
// its scroll-back.
#include <chafa.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/card/card.h"
#include "platform/host/display_kinds.h"
#include "platform/host/display_library.h"
#include "platform/host/preview.h"

namespace {

// Alternate screen on, cursor hidden, screen cleared.
constexpr char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
// Colours reset, cursor shown, main screen back.
constexpr char LeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char ClearSequence[] = "\x1b[H\x1b[2J";
// The caption's row, 1-based, and the terminal's own colours for it.
constexpr const char* CaptionSequence = "\x1b[%u;1H\x1b[0m";
constexpr const char* DumbTerminal = "dumb";
constexpr const char* ControllingTerminal = "/dev/tty";
constexpr const char* DumbTerminalReason = "TERM=dumb";
constexpr const char* NoTerminal = "no controlling terminal";
constexpr const char* NoChafa = "no chafa library";
constexpr uint8_t Utf8ContinuationMask = 0xC0;
constexpr uint8_t Utf8Continuation = 0x80;

// For a terminal that tells no size: the classic screen and a cell twice as high as wide.
constexpr uint16_t FallbackColumns = 80;
constexpr uint16_t FallbackRows = 24;
constexpr uint16_t FallbackCellWidth = 10;
constexpr uint16_t FallbackCellHeight = 20;
// The last row stays free for the caption, so that the cursor after it scrolls nothing away.
constexpr uint16_t RowsKeptFree = 1;
// A terminal may claim up to 65535 x 65535 cells of 65535 pixels. However large it says it
// is, what chafa is asked for stays within what a screen can show: no more cells than the
// canvas has pixels, no more cells than these, and in pixel graphics (cells times the
// cell's pixels) a picture no wider or higher than MaxPicturePixels.
constexpr uint16_t MaxPictureColumns = 512;
constexpr uint16_t MaxPictureRows = 256;
constexpr uint16_t MaxCellPixels = 128;
constexpr uint16_t MaxPicturePixels = 4096;

struct PixelModeRow {
    ChafaTermSeq Begins;
    ChafaPixelMode Mode;
};
constexpr PixelModeRow PixelModes[] = {
    // first the terminal has; else symbols
    {CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, CHAFA_PIXEL_MODE_KITTY},
    {CHAFA_TERM_SEQ_BEGIN_SIXELS, CHAFA_PIXEL_MODE_SIXELS},
    {CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE, CHAFA_PIXEL_MODE_ITERM2},
};

struct CanvasModeRow {
    ChafaTermSeq Sets;
    ChafaCanvasMode Mode;
};
constexpr CanvasModeRow CanvasModes[] = {
    // first the terminal has; else foreground only
    {CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT, CHAFA_CANVAS_MODE_TRUECOLOR},
    // The first 16 colours are the user's own, so only the fixed 240 are used.
    {CHAFA_TERM_SEQ_SET_COLOR_FGBG_256, CHAFA_CANVAS_MODE_INDEXED_240},
    {CHAFA_TERM_SEQ_SET_COLOR_FGBG_16, CHAFA_CANVAS_MODE_INDEXED_16},
};

struct ChafaFunctions {
    decltype(&chafa_term_db_get_default) TermDbGetDefault;
    decltype(&chafa_term_db_detect) TermDbDetect;
    decltype(&chafa_term_info_have_seq) TermInfoHaveSeq;
    decltype(&chafa_term_info_unref) TermInfoUnref;
    decltype(&chafa_canvas_config_new) ConfigNew;
    decltype(&chafa_canvas_config_set_canvas_mode) ConfigSetCanvasMode;
    decltype(&chafa_canvas_config_set_pixel_mode) ConfigSetPixelMode;
    decltype(&chafa_canvas_config_set_symbol_map) ConfigSetSymbolMap;
    decltype(&chafa_canvas_config_set_cell_geometry) ConfigSetCellGeometry;
    decltype(&chafa_canvas_config_set_geometry) ConfigSetGeometry;
    decltype(&chafa_canvas_config_unref) ConfigUnref;
    decltype(&chafa_symbol_map_new) SymbolMapNew;
    decltype(&chafa_symbol_map_add_by_tags) SymbolMapAddByTags;
    decltype(&chafa_symbol_map_unref) SymbolMapUnref;
    decltype(&chafa_calc_canvas_geometry) CalcCanvasGeometry;
    decltype(&chafa_canvas_new) CanvasNew;
    decltype(&chafa_canvas_draw_all_pixels) CanvasDrawAllPixels;
    decltype(&chafa_canvas_print) CanvasPrint;
    decltype(&chafa_canvas_unref) CanvasUnref;
    decltype(&g_string_free) StringFree;  // chafa's printed picture is GLib's
};

ChafaFunctions Chafa = {};

const LibrarySymbol ChafaSymbols[] = {
    DISPLAY_FUNCTION(Chafa.TermDbGetDefault, chafa_term_db_get_default),
    DISPLAY_FUNCTION(Chafa.TermDbDetect, chafa_term_db_detect),
    DISPLAY_FUNCTION(Chafa.TermInfoHaveSeq, chafa_term_info_have_seq),
    DISPLAY_FUNCTION(Chafa.TermInfoUnref, chafa_term_info_unref),
    DISPLAY_FUNCTION(Chafa.ConfigNew, chafa_canvas_config_new),
    DISPLAY_FUNCTION(Chafa.ConfigSetCanvasMode, chafa_canvas_config_set_canvas_mode),
    DISPLAY_FUNCTION(Chafa.ConfigSetPixelMode, chafa_canvas_config_set_pixel_mode),
    DISPLAY_FUNCTION(Chafa.ConfigSetSymbolMap, chafa_canvas_config_set_symbol_map),
    DISPLAY_FUNCTION(Chafa.ConfigSetCellGeometry, chafa_canvas_config_set_cell_geometry),
    DISPLAY_FUNCTION(Chafa.ConfigSetGeometry, chafa_canvas_config_set_geometry),
    DISPLAY_FUNCTION(Chafa.ConfigUnref, chafa_canvas_config_unref),
    DISPLAY_FUNCTION(Chafa.SymbolMapNew, chafa_symbol_map_new),
    DISPLAY_FUNCTION(Chafa.SymbolMapAddByTags, chafa_symbol_map_add_by_tags),
    DISPLAY_FUNCTION(Chafa.SymbolMapUnref, chafa_symbol_map_unref),
    DISPLAY_FUNCTION(Chafa.CalcCanvasGeometry, chafa_calc_canvas_geometry),
    DISPLAY_FUNCTION(Chafa.CanvasNew, chafa_canvas_new),
    DISPLAY_FUNCTION(Chafa.CanvasDrawAllPixels, chafa_canvas_draw_all_pixels),
    DISPLAY_FUNCTION(Chafa.CanvasPrint, chafa_canvas_print),
    DISPLAY_FUNCTION(Chafa.CanvasUnref, chafa_canvas_unref),
};
const LibrarySymbol GlibSymbols[] = {
    DISPLAY_FUNCTION(Chafa.StringFree, g_string_free),
};
const LibraryTable ChafaLibraries[] = {
    {"libchafa.so.0", ChafaSymbols},
    {"libglib-2.0.so.0", GlibSymbols},
};
LibraryState ChafaState = LibraryState::NotTried;

struct TerminalSize {
    uint16_t Columns;
    uint16_t Rows;
    uint16_t CellWidth;  // in pixels
    uint16_t CellHeight;
};

// The controlling terminal, opened with the first picture and kept, so that the signal
// handler's restore never meets a descriptor closed or reused.
int Terminal = -1;
TerminalSize DrawnSize = {};
gint DrawnRows = 0;  // of the picture last drawn
std::vector<uint8_t> Pixels;

// Async-signal-safe; a terminal that fails a write has gone, and nothing more is owed it.
void WriteOut(const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(Terminal, bytes, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += done;
        count -= size_t(done);
    }
}

template <size_t Size>
void WriteSequence(const char (&sequence)[Size]) {
    WriteOut(sequence, Size - 1);
}

TerminalSize MeasureTerminal() {
    TerminalSize size = {FallbackColumns, FallbackRows, FallbackCellWidth, FallbackCellHeight};
    struct winsize window = {};
    if (ioctl(Terminal, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return size;
    size.Columns = window.ws_col;
    size.Rows = window.ws_row;
    if (window.ws_xpixel >= window.ws_col && window.ws_ypixel >= window.ws_row) {
        size.CellWidth = std::min(uint16_t(window.ws_xpixel / window.ws_col), MaxCellPixels);
        size.CellHeight = std::min(uint16_t(window.ws_ypixel / window.ws_row), MaxCellPixels);
    }
    return size;
}

bool SameSize(const TerminalSize& a, const TerminalSize& b) {
    return a.Columns == b.Columns && a.Rows == b.Rows && a.CellWidth == b.CellWidth &&
           a.CellHeight == b.CellHeight;
}

// The cells the picture may take: the terminal's, less the free row, as far as the canvas
// has pixels to fill them and within the maxima; chafa then keeps the canvas's shape in them.
void BoundPicture(const TerminalSize& size, CanvasSize canvas, gint& columns, gint& rows) {
    uint16_t freeRows = size.Rows > RowsKeptFree ? uint16_t(size.Rows - RowsKeptFree) : 1;
    columns = std::min({size.Columns, canvas.Width, MaxPictureColumns,
                        uint16_t(MaxPicturePixels / size.CellWidth)});
    rows = std::min(
        {freeRows, canvas.Height, MaxPictureRows, uint16_t(MaxPicturePixels / size.CellHeight)});
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    gfloat cellShape = gfloat(size.CellWidth) / gfloat(size.CellHeight);
    Chafa.CalcCanvasGeometry(canvas.Width, canvas.Height, &columns, &rows, cellShape, TRUE, FALSE);
}

ChafaCanvasConfig* ConfigFor(const ChafaTermInfo* info, const TerminalSize& size,
                             CanvasSize canvas) {
    ChafaCanvasConfig* config = Chafa.ConfigNew();
    if (config == nullptr) return nullptr;
    Chafa.ConfigSetCanvasMode(config, CHAFA_CANVAS_MODE_FGBG);
    for (const CanvasModeRow& row : CanvasModes) {
        if (Chafa.TermInfoHaveSeq(info, row.Sets)) {
            Chafa.ConfigSetCanvasMode(config, row.Mode);
            break;
        }
    }
    Chafa.ConfigSetPixelMode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    for (const PixelModeRow& row : PixelModes) {
        if (Chafa.TermInfoHaveSeq(info, row.Begins)) {
            Chafa.ConfigSetPixelMode(config, row.Mode);
            break;
        }
    }
    ChafaSymbolMap* symbols = Chafa.SymbolMapNew();
    Chafa.SymbolMapAddByTags(symbols,
                             ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    Chafa.ConfigSetSymbolMap(config, symbols);
    Chafa.SymbolMapUnref(symbols);

    Chafa.ConfigSetCellGeometry(config, size.CellWidth, size.CellHeight);
    gint columns = 0;
    gint rows = 0;
    BoundPicture(size, canvas, columns, rows);
    Chafa.ConfigSetGeometry(config, columns, rows);
    DrawnRows = rows;
    return config;
}

// The canvas in chafa's rendering for the terminal; null when chafa cannot make it.
GString* PrintCanvas(const TerminalSize& size) {
    CanvasSize canvas = ReadCardCanvas(Pixels);
    if (canvas.Width == 0) return nullptr;
    ChafaTermInfo* info = Chafa.TermDbDetect(Chafa.TermDbGetDefault(), environ);
    if (info == nullptr) return nullptr;
    GString* picture = nullptr;
    ChafaCanvasConfig* config = ConfigFor(info, size, canvas);
    ChafaCanvas* drawn = config != nullptr ? Chafa.CanvasNew(config) : nullptr;
    if (drawn != nullptr) {
        Chafa.CanvasDrawAllPixels(drawn, CHAFA_PIXEL_RGBA8_UNASSOCIATED, Pixels.data(),
                                  canvas.Width, canvas.Height, canvas.Width * RgbaBytes);
        picture = Chafa.CanvasPrint(drawn, info);
        Chafa.CanvasUnref(drawn);
    }
    if (config != nullptr) Chafa.ConfigUnref(config);
    Chafa.TermInfoUnref(info);
    return picture;
}

// The caption on the row under the picture, cut to the terminal's width (in characters, of
// which UTF-8 has several bytes for some), one column left free for the cursor.
void WriteCaption(const TerminalSize& size) {
    char position[32];
    int length = std::snprintf(position, sizeof position, CaptionSequence, unsigned(DrawnRows + 1));
    WriteOut(position, size_t(length));
    std::string caption = PreviewCaption();
    size_t end = 0;
    for (uint16_t shown = 0; end < caption.size(); ++end) {
        bool starts = (uint8_t(caption[end]) & Utf8ContinuationMask) != Utf8Continuation;
        if (starts && ++shown == size.Columns) break;
    }
    WriteOut(caption.data(), end);
}

}  // namespace

bool TerminalOpen(const char*& whyNot) {
    whyNot = NoTerminal;
    if (!isatty(STDIN_FILENO)) return false;
    // A terminal that says it moves no cursor (an editor's shell buffer) gets no picture.
    whyNot = DumbTerminalReason;
    const char* terminal = std::getenv("TERM");
    if (terminal != nullptr && std::strcmp(terminal, DumbTerminal) == 0) return false;
    // Without a controlling terminal there is nowhere to draw.
    whyNot = NoTerminal;
    if (Terminal < 0) Terminal = open(ControllingTerminal, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (Terminal < 0) return false;
    whyNot = NoChafa;
    if (!LoadDisplayLibraries(ChafaState, ChafaLibraries)) return false;
    DrawnSize = {};
    WriteSequence(EnterSequence);
    return true;
}

bool TerminalDraw() {
    DrawnSize = MeasureTerminal();
    GString* picture = PrintCanvas(DrawnSize);
    // An empty canvas leaves the screen empty.
    if (picture == nullptr) return ShownCanvas().Width == 0;
    WriteSequence(ClearSequence);
    WriteOut(picture->str, picture->len);
    Chafa.StringFree(picture, TRUE);
    WriteCaption(DrawnSize);
    return true;
}

// Nothing in the terminal ends the wait; a new size draws the picture again to fit it (a
// picture that cannot be drawn at that size leaves the last one standing).
bool TerminalTakeEvents(DisplayWake&) {
    if (!SameSize(MeasureTerminal(), DrawnSize)) TerminalDraw();
    return false;
}

void TerminalClose() { WriteSequence(LeaveSequence); }
