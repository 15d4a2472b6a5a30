// The card's canvas in an SDL window: SDL2 is loaded when a window is to be opened, the
// window comes up at the canvas's size (a whole multiple of it where the mode's screen holds
// that, smaller when the desktop is smaller) once the canvas is complete, and the canvas is
// scaled to fit the window as the user resizes it. Its title names the picture, its size and
// the keys. Enter in it ends the wait; closing it, or Ctrl-C or Escape in it, counts as a
// break.
//
// The window is drawn into its own surface with SDL's software blitter and nothing else:
// no renderer and no OpenGL, whose drivers are neither needed for one still picture nor
// dependable on every machine.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/card/card.h"
#include "platform/host/display_kinds.h"
#include "platform/host/display_library.h"
#include "platform/host/preview.h"

namespace {

constexpr const char* NoDisplay = "no display";
constexpr const char* NoSdl = "no SDL2 library";
constexpr const char* DisplayUnreachable = "the display cannot be reached";
constexpr const char* NoWindow = "the display takes no window";
constexpr uint32_t Black = 0;  // in every window surface format, which has no alpha
constexpr int TrueColourBits = 32;

struct SdlFunctions {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Init) Init;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_SetWindowSize) SetWindowSize;
    decltype(&SDL_SetWindowPosition) SetWindowPosition;
    decltype(&SDL_SetWindowTitle) SetWindowTitle;
    decltype(&SDL_ShowWindow) ShowWindow;
    decltype(&SDL_GetWindowSurface) GetWindowSurface;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
    decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateSurfaceFrom;
    decltype(&SDL_FreeSurface) FreeSurface;
    decltype(&SDL_SetSurfaceBlendMode) SetSurfaceBlendMode;
    decltype(&SDL_FillRect) FillRect;
    decltype(&SDL_UpperBlitScaled) BlitScaled;
    decltype(&SDL_PollEvent) PollEvent;
};

SdlFunctions Sdl = {};

// SDL_BlitScaled is a macro for SDL_UpperBlitScaled, the name the library exports.
const LibrarySymbol SdlSymbols[] = {
    DISPLAY_FUNCTION(Sdl.SetHint, SDL_SetHint),
    DISPLAY_FUNCTION(Sdl.Init, SDL_Init),
    DISPLAY_FUNCTION(Sdl.Quit, SDL_Quit),
    DISPLAY_FUNCTION(Sdl.GetDisplayUsableBounds, SDL_GetDisplayUsableBounds),
    DISPLAY_FUNCTION(Sdl.CreateWindow, SDL_CreateWindow),
    DISPLAY_FUNCTION(Sdl.DestroyWindow, SDL_DestroyWindow),
    DISPLAY_FUNCTION(Sdl.SetWindowSize, SDL_SetWindowSize),
    DISPLAY_FUNCTION(Sdl.SetWindowPosition, SDL_SetWindowPosition),
    DISPLAY_FUNCTION(Sdl.SetWindowTitle, SDL_SetWindowTitle),
    DISPLAY_FUNCTION(Sdl.ShowWindow, SDL_ShowWindow),
    DISPLAY_FUNCTION(Sdl.GetWindowSurface, SDL_GetWindowSurface),
    DISPLAY_FUNCTION(Sdl.UpdateWindowSurface, SDL_UpdateWindowSurface),
    DISPLAY_FUNCTION(Sdl.CreateSurfaceFrom, SDL_CreateRGBSurfaceWithFormatFrom),
    DISPLAY_FUNCTION(Sdl.FreeSurface, SDL_FreeSurface),
    DISPLAY_FUNCTION(Sdl.SetSurfaceBlendMode, SDL_SetSurfaceBlendMode),
    DISPLAY_FUNCTION(Sdl.FillRect, SDL_FillRect),
    DISPLAY_FUNCTION(Sdl.BlitScaled, SDL_UpperBlitScaled),
    DISPLAY_FUNCTION(Sdl.PollEvent, SDL_PollEvent),
};
const LibraryTable SdlLibraries[] = {{"libSDL2-2.0.so.0", SdlSymbols}};
LibraryState SdlState = LibraryState::NotTried;

struct KeyWake {
    SDL_Keycode Key;
    bool WithCtrl;
    DisplayWake Wake;
};
constexpr KeyWake KeyWakes[] = {
    {SDLK_RETURN, false, DisplayWake::Enter}, {SDLK_KP_ENTER, false, DisplayWake::Enter},
    {SDLK_ESCAPE, false, DisplayWake::Break}, {SDLK_c, true, DisplayWake::Break},
    {SDLK_PAUSE, true, DisplayWake::Break},  // Ctrl-Break
};

SDL_Window* Window = nullptr;
bool WindowPlaced = false;  // sized for the canvas and shown
SDL_Surface* Canvas = nullptr;
std::vector<uint8_t> Pixels;  // Canvas's pixels

// SDL's video drivers for the display servers the environment names, so that SDL tries
// no other (a console framebuffer, for one); empty when it names none.
const char* NamedDisplayServers() {
    bool x11 = std::getenv("DISPLAY") != nullptr;
    bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (x11 && wayland) return "x11,wayland";
    if (x11) return "x11";
    if (wayland) return "wayland";
    return "";
}

// The largest size of the shape width x height, neither side 0, within the bounds.
void ScaleToFit(int& width, int& height, int boundWidth, int boundHeight) {
    if (int64_t(width) * boundHeight > int64_t(height) * boundWidth) {
        height = int(int64_t(height) * boundWidth / width);
        width = boundWidth;
    } else {
        width = int(int64_t(width) * boundHeight / height);
        height = boundHeight;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
}

// The canvas pixel for pixel, or enlarged by the largest whole factor the mode's screen
// holds, so that a small picture is not shown in a tiny window; the mode's screen when
// there is no canvas. No larger than the desktop.
void WindowSizeFor(CanvasSize canvas, int& width, int& height) {
    width = Card.Width;
    height = Card.Height;
    if (canvas.Width > 0) {
        int factor = std::max(1, std::min(Card.Width / canvas.Width, Card.Height / canvas.Height));
        width = canvas.Width * factor;
        height = canvas.Height * factor;
    }
    SDL_Rect desktop;
    if (Sdl.GetDisplayUsableBounds(0, &desktop) != 0) return;
    if (width > desktop.w || height > desktop.h) ScaleToFit(width, height, desktop.w, desktop.h);
}

// The canvas as large as the window holds it, centred, the rest black. The window's surface
// is asked for each time: a resize replaces it.
void Present() {
    SDL_Surface* surface = Sdl.GetWindowSurface(Window);
    if (surface == nullptr) return;
    Sdl.FillRect(surface, nullptr, Black);
    if (Canvas != nullptr) {
        SDL_Rect place = {0, 0, Canvas->w, Canvas->h};
        ScaleToFit(place.w, place.h, surface->w, surface->h);
        place.x = (surface->w - place.w) / 2;
        place.y = (surface->h - place.h) / 2;
        Sdl.BlitScaled(Canvas, nullptr, surface, &place);
    }
    Sdl.UpdateWindowSurface(Window);
}

void FreeCanvas() {
    if (Canvas != nullptr) Sdl.FreeSurface(Canvas);
    Canvas = nullptr;
}

bool KeyWakeFor(const SDL_KeyboardEvent& key, DisplayWake& wake) {
    bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    for (const KeyWake& row : KeyWakes) {
        if (row.Key == key.keysym.sym && (ctrl || !row.WithCtrl)) {
            wake = row.Wake;
            return true;
        }
    }
    return false;
}

}  // namespace

// The window is made here, hidden, so that a display server that takes no window leaves the
// choice to the next kind; it is sized and shown when the canvas is drawn.
bool WindowOpen(const char*& whyNot) {
    whyNot = NoDisplay;
    const char* servers = NamedDisplayServers();
    // Whether input from elsewhere than a terminal may have a window is the selection's choice.
    if (*servers == '\0') return false;
    whyNot = NoSdl;
    if (!LoadDisplayLibraries(SdlState, SdlLibraries)) return false;
    whyNot = DisplayUnreachable;
    // The process's own Ctrl-C handling stays in place.
    Sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A user's own SDL_VIDEODRIVER still takes precedence over this.
    Sdl.SetHint(SDL_HINT_VIDEODRIVER, servers);
    // The window's surface in plain memory, never an OpenGL texture behind it.
    Sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (Sdl.Init(SDL_INIT_VIDEO) != 0) return false;
    whyNot = NoWindow;
    WindowPlaced = false;
    Window =
        Sdl.CreateWindow(PreviewCaption().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         Card.Width, Card.Height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (Window == nullptr) {
        WindowClose();
        return false;
    }
    return true;
}

bool WindowDraw() {
    FreeCanvas();
    CanvasSize canvas = ReadCardCanvas(Pixels);
    if (canvas.Width > 0) {
        Canvas = Sdl.CreateSurfaceFrom(Pixels.data(), canvas.Width, canvas.Height, TrueColourBits,
                                       canvas.Width * RgbaBytes, SDL_PIXELFORMAT_RGBA32);
        if (Canvas == nullptr) return false;
        // Every pixel is opaque: a plain copy keeps each colour exact, where blending rounds.
        Sdl.SetSurfaceBlendMode(Canvas, SDL_BLENDMODE_NONE);
    }
    if (!WindowPlaced) {
        // The canvas's size is known now, and the title tells it.
        Sdl.SetWindowTitle(Window, PreviewCaption().c_str());
        int width = 0;
        int height = 0;
        WindowSizeFor(canvas, width, height);
        Sdl.SetWindowSize(Window, width, height);
        Sdl.SetWindowPosition(Window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        Sdl.ShowWindow(Window);
        WindowPlaced = true;
    }
    Present();
    return true;
}

bool WindowTakeEvents(DisplayWake& wake) {
    SDL_Event event;
    while (Sdl.PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                wake = DisplayWake::Break;
                return true;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    wake = DisplayWake::Break;
                    return true;
                }
                if (WindowPlaced && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                    Present();
                break;
            case SDL_KEYDOWN:
                if (KeyWakeFor(event.key, wake)) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

void WindowClose() {
    FreeCanvas();
    if (Window != nullptr) Sdl.DestroyWindow(Window);
    Window = nullptr;
    WindowPlaced = false;
    Sdl.Quit();
    std::vector<uint8_t>().swap(Pixels);
}
