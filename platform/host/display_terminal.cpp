// The card's screen as a picture in the terminal, drawn by chafa on the alternate screen:
// sixel, kitty or iTerm2 graphics where the terminal has them, Unicode block symbols in its
// best colours elsewhere, scaled to the terminal. Leaving brings the user's screen back
// with its scroll-back.
#include <chafa.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/host/card.h"
#include "platform/host/display_kinds.h"

namespace {

// Alternate screen on, cursor hidden, screen cleared.
constexpr char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
// Colours reset, cursor shown, main screen back.
constexpr char LeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char ClearSequence[] = "\x1b[H\x1b[2J";
constexpr const char* DumbTerminal = "dumb";

// For a terminal that tells no size: the classic screen and a cell twice as high as wide.
constexpr uint16_t FallbackColumns = 80;
constexpr uint16_t FallbackRows = 24;
constexpr uint16_t FallbackCellWidth = 10;
constexpr uint16_t FallbackCellHeight = 20;
// The last row stays free, so that the cursor after the picture scrolls nothing away.
constexpr uint16_t RowsKeptFree = 1;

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

struct TerminalSize {
    uint16_t Columns;
    uint16_t Rows;
    uint16_t CellWidth;  // in pixels
    uint16_t CellHeight;
};

TerminalSize DrawnSize = {};
std::vector<uint8_t> Pixels;

// Async-signal-safe; a terminal that fails a write has gone, and nothing more is owed it.
void WriteOut(const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, count);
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
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return size;
    size.Columns = window.ws_col;
    size.Rows = window.ws_row;
    if (window.ws_xpixel >= window.ws_col && window.ws_ypixel >= window.ws_row) {
        size.CellWidth = uint16_t(window.ws_xpixel / window.ws_col);
        size.CellHeight = uint16_t(window.ws_ypixel / window.ws_row);
    }
    return size;
}

bool SameSize(const TerminalSize& a, const TerminalSize& b) {
    return a.Columns == b.Columns && a.Rows == b.Rows && a.CellWidth == b.CellWidth &&
           a.CellHeight == b.CellHeight;
}

ChafaCanvasConfig* ConfigFor(const ChafaTermInfo* info, const TerminalSize& size) {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_FGBG);
    for (const CanvasModeRow& row : CanvasModes) {
        if (chafa_term_info_have_seq(info, row.Sets)) {
            chafa_canvas_config_set_canvas_mode(config, row.Mode);
            break;
        }
    }
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    for (const PixelModeRow& row : PixelModes) {
        if (chafa_term_info_have_seq(info, row.Begins)) {
            chafa_canvas_config_set_pixel_mode(config, row.Mode);
            break;
        }
    }
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols,
                                 ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);

    chafa_canvas_config_set_cell_geometry(config, size.CellWidth, size.CellHeight);
    gint columns = size.Columns;
    gint rows = size.Rows > RowsKeptFree ? size.Rows - RowsKeptFree : 1;
    gfloat cellShape = gfloat(size.CellWidth) / gfloat(size.CellHeight);
    chafa_calc_canvas_geometry(Card.Width, Card.Height, &columns, &rows, cellShape, TRUE, FALSE);
    chafa_canvas_config_set_geometry(config, columns, rows);
    return config;
}

}  // namespace

bool TerminalOpen() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    // A terminal that says it moves no cursor (an editor's shell buffer) gets no picture.
    const char* terminal = std::getenv("TERM");
    if (terminal != nullptr && std::strcmp(terminal, DumbTerminal) == 0) return false;
    DrawnSize = {};
    WriteSequence(EnterSequence);
    return true;
}

void TerminalDraw() {
    TerminalSize size = MeasureTerminal();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    ChafaCanvasConfig* config = ConfigFor(info, size);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    ReadCardPage(Pixels);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, Pixels.data(), Card.Width,
                                 Card.Height, Card.Width * RgbaBytes);
    GString* picture = chafa_canvas_print(canvas, info);
    WriteSequence(ClearSequence);
    WriteOut(picture->str, picture->len);
    g_string_free(picture, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_term_info_unref(info);
    DrawnSize = size;
}

// Nothing in the terminal ends the wait; a new size draws the picture again to fit it.
bool TerminalTakeEvents(DisplayWake&) {
    if (!SameSize(MeasureTerminal(), DrawnSize)) TerminalDraw();
    return false;
}

void TerminalClose() { WriteSequence(LeaveSequence); }
