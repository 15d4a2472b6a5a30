// The card's screen in an SDL window: opened at the mode's resolution (smaller when the
// desktop is smaller), the page drawn through the DAC, Enter in it ending the wait and
// closing it or Ctrl-C in it counting as a break.
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/host/card.h"
#include "platform/host/display_kinds.h"

namespace {

constexpr const char* WindowTitle = "munk";

struct KeyWake {
    SDL_Keycode Key;
    bool WithCtrl;
    DisplayWake Wake;
};
constexpr KeyWake KeyWakes[] = {
    {SDLK_RETURN, false, DisplayWake::Enter},
    {SDLK_KP_ENTER, false, DisplayWake::Enter},
    {SDLK_c, true, DisplayWake::Break},
    {SDLK_PAUSE, true, DisplayWake::Break},  // Ctrl-Break
};

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* Page = nullptr;
std::vector<uint8_t> Pixels;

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

// The mode's size, or the largest size of the same shape that the desktop holds.
void FitToDesktop(int& width, int& height) {
    SDL_Rect desktop;
    if (SDL_GetDisplayUsableBounds(0, &desktop) != 0) return;
    if (width <= desktop.w && height <= desktop.h) return;
    if (int64_t(width) * desktop.h > int64_t(height) * desktop.w) {
        height = int(int64_t(height) * desktop.w / width);
        width = desktop.w;
    } else {
        width = int(int64_t(width) * desktop.h / height);
        height = desktop.h;
    }
}

void Present() {
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Page, nullptr, nullptr);
    SDL_RenderPresent(Renderer);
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

bool WindowOpen() {
    const char* servers = NamedDisplayServers();
    if (!isatty(STDIN_FILENO) || *servers == '\0') return false;
    // The process's own Ctrl-C handling stays in place.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A user's own SDL_VIDEODRIVER still takes precedence over this.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, servers);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    int width = Card.Width;
    int height = Card.Height;
    FitToDesktop(width, height);
    Window = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, SDL_WINDOW_RESIZABLE);
    // The software renderer needs no graphics driver, and its nearest-pixel scaling keeps
    // every pixel in one of the palette's colours.
    if (Window != nullptr) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
    if (Renderer != nullptr) {
        SDL_RenderSetLogicalSize(Renderer, Card.Width, Card.Height);
        Page = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                 Card.Width, Card.Height);
    }
    if (Page == nullptr) {
        WindowClose();
        return false;
    }
    WindowDraw();
    return true;
}

void WindowDraw() {
    ReadCardPage(Pixels);
    SDL_UpdateTexture(Page, nullptr, Pixels.data(), Card.Width * RgbaBytes);
    Present();
}

bool WindowTakeEvents(DisplayWake& wake) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                wake = DisplayWake::Break;
                return true;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    wake = DisplayWake::Break;
                    return true;
                }
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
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
    if (Page != nullptr) SDL_DestroyTexture(Page);
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    if (Window != nullptr) SDL_DestroyWindow(Window);
    Page = nullptr;
    Renderer = nullptr;
    Window = nullptr;
    SDL_Quit();
}
