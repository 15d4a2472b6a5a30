// The process on Windows: the arguments, which the C runtime splits as every Windows
// program's, from UTF-16 to UTF-8, the console's
// break handler, and the process end, which hands the console and the preview window back.
#include <vector>

#include "platform/host/output.h"
#include "platform/platform.h"
#include "platform/windows/preview_window.h"
#include "platform/windows/windows_host.h"

namespace {

std::vector<std::string> Arguments;

volatile LONG BreakNoted = 0;
HANDLE BreakEvent = nullptr;
HANDLE MainThread = nullptr;
// Set while the main thread reads redirected standard input, the one read that can wait.
volatile LONG WaitingForInput = 0;
constexpr int CancelAttempts = 40;
constexpr DWORD CancelPauseMilliseconds = 25;

// Runs in a thread of its own that Windows starts for the event. Ctrl-C and Ctrl-Break are
// noted for the next console read or write; a wait on the console ends at once, and a read
// of redirected input that waits is cancelled. Closing the console, logging off or shutting
// down ends the process: the unfinished output goes first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        WinNoteBreak();
        // The main thread may be about to start the read as the first cancel comes.
        for (int attempt = 0; attempt < CancelAttempts && WaitingForInput != 0; ++attempt) {
            CancelSynchronousIo(MainThread);
            Sleep(CancelPauseMilliseconds);
        }
        // The run ends at the next console read or write, and this thread waits for it: a
        // process that ends while a handler's thread is on its way back through the system
        // can lose its exit code (Wine then kills it with SIGKILL).
        Sleep(INFINITE);
        return TRUE;
    }
    HostAbandonInSignal();
    return FALSE;
}

}  // namespace

void WinStart(int argc, wchar_t** argv) {
    for (int i = 0; i < argc; ++i) {
        size_t length = 0;
        while (argv[i][length] != L'\0') ++length;
        Arguments.push_back(WinUtf8(argv[i], length));
    }
    BreakEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &MainThread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    // A console started without Ctrl-C (start /b, or a parent that turned it off) has it again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // A failure is the program's to report, not a dialogue box's.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

bool WinBreakNoted() { return BreakNoted != 0; }

void WinNoteBreak() {
    InterlockedExchange(&BreakNoted, 1);
    if (BreakEvent != nullptr) SetEvent(BreakEvent);
}

void WinWaitingForInput(bool waiting) { InterlockedExchange(&WaitingForInput, waiting ? 1 : 0); }

HANDLE WinBreakEvent() { return BreakEvent; }

uint16_t SysArgumentCount() { return Arguments.size() > 1 ? uint16_t(Arguments.size() - 1) : 0; }

const char* SysArgument(uint16_t index) {
    if (index == 0 || index >= Arguments.size()) return "";
    return Arguments[index].c_str();
}

bool SysBreakPending() { return WinBreakNoted(); }

void SysExit(uint8_t code) {
    SysAbandonPending();
    WinRestoreConsole();
    ClosePreviewWindow();
    ExitProcess(code);
}
