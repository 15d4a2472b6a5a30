// vork.exe's files that take their name only when complete. Each is written as
// ".NAME.XXXXXX" beside NAME, in the same folder, and put in place over NAME at the end with
// ReplaceFileW (an existing NAME keeps its attributes) or MoveFileExW; every other way out
// removes it, Ctrl-C and Ctrl-Break included. Names are UTF-8, as vork's command line.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "platform/windows/windows_host.h"
#include "vork/vork.h"

namespace {

// FILE_SHARE_DELETE lets DeleteFileW work on a pending file while its descriptor is still open, as
// it is when a break comes in mid-write.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int NameAttempts = 100;
constexpr int SuffixLetters = 6;
constexpr char SuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// An empty path marks a free slot; any other names a file that the console handler must delete.
// The handler runs in a thread of its own, hence the lock.
std::wstring PendingPaths[MostPendingFiles];
CRITICAL_SECTION PendingLock;
bool LockMade = false;

void MakeLock() {
    if (LockMade) return;
    InitializeCriticalSection(&PendingLock);
    LockMade = true;
}

// Ctrl-C, Ctrl-Break or the console's closing: the pending files go, and the process ends
// with the code a shell gives an interrupted program.
BOOL WINAPI RemoveOnConsoleEvent(DWORD) {
    // Never released: a main thread about to create another file blocks here until the process
    // ends, so none can appear after the sweep.
    EnterCriticalSection(&PendingLock);
    for (std::wstring& path : PendingPaths) {
        if (!path.empty()) DeleteFileW(path.c_str());
    }
    ExitProcess(ExitInterrupted);
}

// Goes through the DOS numbers: a sharing violation becomes DosAccessDenied and so EACCES, while
// an error without a DOS equivalent gives 0 and ends as EIO.
void SetErrno(DWORD error) {
    const uint16_t dos = WinDosError(error, 0);
    errno = dos == DosFileNotFound || dos == DosPathNotFound ? ENOENT
            : dos == DosTooManyFiles                         ? EMFILE
            : dos == DosAccessDenied                         ? EACCES
                                                             : EIO;
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

void RemovePendingFilesOnSignals() {
    MakeLock();
    SetConsoleCtrlHandler(RemoveOnConsoleEvent, TRUE);
}

bool CreatePendingFile(const std::string& out, PendingFile& file) {
    MakeLock();
    // Finds where the last path component starts: for "out\pic.png" base is 4 and the pending name
    // "out\.pic.png.XXXXXX". Staying in the same folder lets the commit be a rename.
    size_t base = out.size();
    while (base > 0 && !IsSeparator(out[base - 1])) --base;
    int slot = -1;
    EnterCriticalSection(&PendingLock);
    for (int i = 0; i < MostPendingFiles && slot < 0; ++i) {
        if (PendingPaths[i].empty()) slot = i;
    }
    LeaveCriticalSection(&PendingLock);
    if (slot < 0) {
        errno = EMFILE;
        return false;
    }
    // The shift binds before the XOR, so the process id lands in the upper half. The seed runs on
    // through the attempts, giving each retry another suffix.
    uint32_t seed = GetTickCount() ^ GetCurrentProcessId() << 16;
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string name = out.substr(0, base) + "." + out.substr(base) + ".";
        for (int i = 0; i < SuffixLetters; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += SuffixAlphabet[(seed >> 16) % (sizeof SuffixAlphabet - 1)];
        }
        std::wstring wide;
        if (!WinWide(name.c_str(), wide)) {
            errno = EINVAL;
            return false;
        }
        // Creation and registration share one hold of the lock; otherwise a break between them
        // would leave a file that no slot names.
        EnterCriticalSection(&PendingLock);
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) PendingPaths[slot] = wide;
        LeaveCriticalSection(&PendingLock);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            SetErrno(error);
            return false;
        }
        // On success the descriptor owns the handle, and closing it closes both; on failure the
        // handle must still be closed here.
        const int descriptor = _open_osfhandle(intptr_t(handle), _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            PendingFile made;
            made.Slot = slot;
            AbandonPendingFile(made);
            errno = EMFILE;
            return false;
        }
        file.Slot = slot;
        file.Descriptor = descriptor;
        return true;
    }
    errno = EEXIST;
    return false;
}

// On failure the slot stays taken and the file stays on disk, so the caller still has to abandon
// it.
bool CommitPendingFile(PendingFile& file, const std::string& out) {
    std::wstring target;
    if (file.Slot < 0 || !WinWide(out.c_str(), target)) {
        errno = EINVAL;
        return false;
    }
    const std::wstring& path = PendingPaths[file.Slot];
    // ReplaceFileW needs an existing target; when there is none, or it fails, the move below takes
    // over.
    bool done = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
                ReplaceFileW(target.c_str(), path.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                             nullptr, nullptr);
    if (!done) done = MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!done) {
        SetErrno(GetLastError());
        return false;
    }
    EnterCriticalSection(&PendingLock);
    PendingPaths[file.Slot].clear();
    LeaveCriticalSection(&PendingLock);
    file.Slot = -1;
    return true;
}

// Slot -1 makes this harmless after a commit or an earlier call. The descriptor is left open for
// the caller to close.
void AbandonPendingFile(PendingFile& file) {
    if (file.Slot < 0) return;
    EnterCriticalSection(&PendingLock);
    DeleteFileW(PendingPaths[file.Slot].c_str());
    PendingPaths[file.Slot].clear();
    LeaveCriticalSection(&PendingLock);
    file.Slot = -1;
}
