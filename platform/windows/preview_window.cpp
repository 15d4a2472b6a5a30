// The card's canvas in a plain Win32 window, drawn with GDI's StretchDIBits from an 8-bit
// picture whose colour table is the DAC. The window comes up at the canvas's size (a whole
// multiple of it where the desktop holds that, smaller where the desktop is smaller) once the
// canvas is complete, and the canvas is scaled to fit the window, never cropped, as the user
// resizes it. Its title names the picture, its size and the keys. Enter in it ends the wait;
// closing it, or Escape or Ctrl-C in it, counts as a break.
#include "platform/windows/preview_window.h"

#include <algorithm>
#include <vector>

#include "platform/card/card.h"
#include "platform/platform.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr wchar_t WindowClass[] = L"munk preview";
constexpr const char* NoConsoleInput = "standard input is not a console";
constexpr const char* NoDesktop = "no desktop";
constexpr const char* NoWindow = "the desktop takes no window";
constexpr const char* NotDrawn = "the picture cannot be drawn";
constexpr wchar_t ControlC = 0x03;
constexpr uint16_t DacEntries = 256;
constexpr uint32_t RowAlignment = 4;  // a DIB's rows start on 32-bit boundaries

struct EightBitInfo {
    BITMAPINFOHEADER Header;
    RGBQUAD Colours[DacEntries];
};

struct PreviewState {
    PreviewWords Words = {"", "", "", ""};
    std::string CanvasName;
    bool Graphics = false;
    bool Tried = false;            // the window is opened, or found impossible, at the first wait
    const char* WhyNot = nullptr;  // why there is no window, once tried
    bool Drawn = false;            // the window shows the complete canvas
    bool Hinted = false;
    HWND Window = nullptr;
    bool Woken = false;
    PreviewWake Wake = PreviewWake::InputReady;
    CanvasSize Canvas = {0, 0};
    EightBitInfo Info = {};
    std::vector<uint8_t> Pixels;
};

PreviewState Preview;

std::string Caption() {
    return CaptionText(Preview.Words, Preview.CanvasName, Preview.Canvas.Width,
                       Preview.Canvas.Height);
}

// The hint goes to the console itself, which a redirected standard output does not take away.
void Hint(const char* why) {
    if (Preview.Hinted || Preview.Words.HintBefore == nullptr) return;
    Preview.Hinted = true;
    std::string line = HintText(Preview.Words, Preview.CanvasName, why) + "\r\n";
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        bool written = WinWriteConsole(console, line.data(), uint32_t(line.size()));
        CloseHandle(console);
        if (written) return;
    }
    DWORD done;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), DWORD(line.size()), &done, nullptr);
}

// A service, or a program started where no user is logged on, has a window station that no
// one sees.
bool HasDesktop() {
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {};
    if (station == nullptr ||
        !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        return false;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0 && GetDesktopWindow() != nullptr &&
           GetSystemMetrics(SM_CXSCREEN) > 0;
}

// The canvas as it is now, its colours the DAC's as they are now.
bool TakeCanvas() {
    Preview.Canvas = ShownCanvas();
    const CanvasSize canvas = Preview.Canvas;
    if (canvas.Width == 0) return false;
    BITMAPINFOHEADER& header = Preview.Info.Header;
    header = {};
    header.biSize = sizeof header;
    header.biWidth = canvas.Width;
    header.biHeight = -int32_t(canvas.Height);  // rows from the top down, as the card's
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biClrUsed = DacEntries;
    for (uint16_t entry = 0; entry < DacEntries; ++entry) {
        RGBQUAD& colour = Preview.Info.Colours[entry];
        colour.rgbRed = WidenDacLevel(Card.Dac[entry * 3]);
        colour.rgbGreen = WidenDacLevel(Card.Dac[entry * 3 + 1]);
        colour.rgbBlue = WidenDacLevel(Card.Dac[entry * 3 + 2]);
        colour.rgbReserved = 0;
    }
    const uint32_t stride =
        (uint32_t(canvas.Width) + RowAlignment - 1) / RowAlignment * RowAlignment;
    Preview.Pixels.assign(size_t(stride) * canvas.Height, 0);
    const uint8_t* memory = CardMemory();
    for (uint16_t y = 0; y < canvas.Height; ++y) {
        // Within the card: y < CardMemoryBytes / ScanLineBytes and Width <= ScanLineBytes.
        memcpy(Preview.Pixels.data() + size_t(y) * stride, memory + size_t(y) * Card.ScanLineBytes,
               canvas.Width);
    }
    return true;
}

// The largest rectangle of the canvas's shape that fits the client area, in its middle.
RECT FitCanvas(const RECT& client) {
    const int width = client.right - client.left, height = client.bottom - client.top;
    const int64_t canvasWidth = Preview.Canvas.Width, canvasHeight = Preview.Canvas.Height;
    int fitWidth = width, fitHeight = int(canvasHeight * width / canvasWidth);
    if (fitHeight > height) {
        fitHeight = height;
        fitWidth = int(canvasWidth * height / canvasHeight);
    }
    RECT fit;
    fit.left = (width - fitWidth) / 2;
    fit.top = (height - fitHeight) / 2;
    fit.right = fit.left + fitWidth;
    fit.bottom = fit.top + fitHeight;
    return fit;
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    RECT fit = FitCanvas(client);
    // What the canvas does not cover is black.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT bands[4] = {{client.left, client.top, client.right, fit.top},
                     {client.left, fit.bottom, client.right, client.bottom},
                     {client.left, fit.top, fit.left, fit.bottom},
                     {fit.right, fit.top, client.right, fit.bottom}};
    for (const RECT& band : bands) FillRect(dc, &band, black);
    const int fitWidth = fit.right - fit.left;
    // Whole multiples keep every pixel a sharp block; a smaller window averages.
    SetStretchBltMode(dc, fitWidth < Preview.Canvas.Width ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, fit.left, fit.top, fitWidth, fit.bottom - fit.top, 0, 0, Preview.Canvas.Width,
                  Preview.Canvas.Height, Preview.Pixels.data(),
                  reinterpret_cast<const BITMAPINFO*>(&Preview.Info), DIB_RGB_COLORS, SRCCOPY);
    EndPaint(window, &paint);
}

void WakeWith(PreviewWake wake) {
    Preview.Woken = true;
    Preview.Wake = wake;
}

LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // Paint covers every pixel
        case WM_KEYDOWN:
            if (w == VK_RETURN) WakeWith(PreviewWake::Enter);
            if (w == VK_ESCAPE) WakeWith(PreviewWake::Break);
            return 0;
        case WM_CHAR:
            if (w == ControlC) WakeWith(PreviewWake::Break);
            return 0;
        case WM_CLOSE:
            WakeWith(PreviewWake::Break);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// The client size: the canvas times the largest whole factor the desktop's work area holds,
// or the canvas scaled down to the work area where it is larger.
SIZE ClientSize(const RECT& work) {
    const int roomWidth = std::max<int>(1, work.right - work.left);
    const int roomHeight = std::max<int>(1, work.bottom - work.top);
    const int width = Preview.Canvas.Width, height = Preview.Canvas.Height;
    if (width <= roomWidth && height <= roomHeight) {
        int factor = std::max(1, std::min(roomWidth / width, roomHeight / height));
        return {width * factor, height * factor};
    }
    RECT fit = FitCanvas({0, 0, roomWidth, roomHeight});
    return {std::max<LONG>(1, fit.right - fit.left), std::max<LONG>(1, fit.bottom - fit.top)};
}

bool OpenWindow(const char*& whyNot) {
    if (!HasDesktop()) {
        whyNot = NoDesktop;
        return false;
    }
    if (!TakeCanvas()) {
        whyNot = NotDrawn;
        return false;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = OnMessage;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.lpszClassName = WindowClass;
    RegisterClassExW(&type);  // fails harmlessly when a second window registers it again

    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const DWORD style = WS_OVERLAPPEDWINDOW;
    const SIZE client = ClientSize(work);
    RECT frame = {0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    std::wstring title;
    if (!WinWide(Caption().c_str(), title)) title = L"munk";
    Preview.Woken = false;
    Preview.Window = CreateWindowExW(0, WindowClass, title.c_str(), style, work.left, work.top,
                                     frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                     nullptr, instance, nullptr);
    if (Preview.Window == nullptr) {
        whyNot = NoWindow;
        return false;
    }
    ShowWindow(Preview.Window, SW_SHOWNORMAL);
    UpdateWindow(Preview.Window);
    SetForegroundWindow(Preview.Window);
    return true;
}

// True once a message of the window ended the wait.
bool TakeMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return Preview.Woken;
}

}  // namespace

void SysNameCanvas(const char* name) { Preview.CanvasName = PrintableName(name); }

void SetPreviewWords(const PreviewWords& words) { Preview.Words = words; }

void PreviewModeChanged(bool graphics) {
    ClosePreviewWindow();
    Preview.Graphics = graphics;
    Preview.Tried = false;
    Preview.Drawn = false;
    Preview.WhyNot = nullptr;
}

namespace {

// Opens the window once in a graphics mode; the reason when there is none.
const char* TryWindow(HANDLE input) {
    if (!Preview.Tried) {
        Preview.Tried = true;
        // Keys are what end the wait; with input from elsewhere nobody is there to see it.
        Preview.WhyNot = NoConsoleInput;
        if (WinIsConsole(input) && OpenWindow(Preview.WhyNot)) Preview.WhyNot = nullptr;
    }
    return Preview.WhyNot;
}

}  // namespace

const char* PreviewWhyNothingShown() {
    if (!Preview.Graphics) return nullptr;
    return TryWindow(GetStdHandle(STD_INPUT_HANDLE));
}

PreviewWake PreviewWaitForInput(HANDLE input) {
    if (!Preview.Graphics) return PreviewWake::InputReady;
    if (!Preview.Tried) {
        const char* whyNot = TryWindow(input);
        if (whyNot != nullptr && WinIsConsole(input)) Hint(whyNot);
    }
    if (Preview.Window == nullptr) return PreviewWake::InputReady;
    // The canvas is complete when the first wait begins: the window shows it as it is then.
    if (!Preview.Drawn) {
        Preview.Drawn = true;
        TakeCanvas();
        InvalidateRect(Preview.Window, nullptr, FALSE);
    }
    for (;;) {
        if (TakeMessages()) {
            Preview.Woken = false;
            return Preview.Wake;
        }
        HANDLE waits[2] = {input, WinBreakEvent()};
        DWORD woke = MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 2) return PreviewWake::InputReady;
    }
}

void ClosePreviewWindow() {
    if (Preview.Window == nullptr) return;
    DestroyWindow(Preview.Window);
    Preview.Window = nullptr;
    TakeMessages();
    Preview.Woken = false;
}
