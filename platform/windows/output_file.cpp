// The output file on Windows. It is written under a pending name beside the file it replaces
// (the output's name with ".munk-new" appended, in the folder of the file a symbolic link
// leads to) and takes the output's name at the commit: ReplaceFileW over an existing file,
// which keeps the old file's attributes and security, MoveFileExW where there was none. Every
// earlier end removes it. A device (NUL, CON, a serial port) is written directly, and so is
// an existing file whose folder takes no new file.
//
// A run holds a named mutex for the output, from its create until the process ends: a second
// run onto the same output finds it taken and is refused, before and after the first one's
// commit alike. The mutex goes with the process, so there is never a stale lock to remove.
#include <cwchar>

#include "platform/platform.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr wchar_t PendingSuffix[] = L".munk-new";
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr uint64_t HashStart = 14695981039346656037ull;  // 64-bit FNV-1a
constexpr uint64_t HashFactor = 1099511628211ull;
constexpr DWORD NoAttributes = INVALID_FILE_ATTRIBUTES;
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr wchar_t LongPrefix[] = L"\\\\?\\";
constexpr wchar_t LongUncPrefix[] = L"\\\\?\\UNC\\";

enum class Kind : LONG { None, Pending, Direct };

struct PendingOutput {
    volatile Kind Of = Kind::None;
    volatile LONG Committed = 0;
    bool Open = false;
    bool Existed = false;     // an old file of the output's name is replaced at the commit
    DWORD OldAttributes = 0;  // its attributes that the new file keeps
    FileHandle Handle = 0;
    std::wstring Path;    // the pending file
    std::wstring Target;  // the name it takes: the output, its symbolic links followed
};

PendingOutput Output;
HANDLE OutputMutex = nullptr;

bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// The run's own standard output named as the output would take the transcript into the
// picture file; the null device takes anything, and is no file on a disk.
bool IsStandardOutput(HANDLE file) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_DISK &&
           SameFile(out, file);
}

// The full name of the file an open handle reaches, its links followed.
bool FinalName(HANDLE file, std::wstring& name) {
    DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0) return false;
    name.resize(length);
    length = GetFinalPathNameByHandleW(file, name.data(), length, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= name.size()) return false;
    name.resize(length);
    return true;
}

bool FullName(const std::wstring& name, std::wstring& full) {
    DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) return false;
    full.resize(length);
    length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) return false;
    full.resize(length);
    return true;
}

// Names differ in case only on a file system that does not tell them apart, so the mutex is
// named by the upper-case full name; a hash keeps the name within what a mutex takes.
bool TakeOutputMutex(const std::wstring& target) {
    // An existing file's final name has the long-name prefix that a new file's full name
    // lacks: "\\?\C:\..." or "\\?\UNC\server\...".
    std::wstring key = target;
    if (key.rfind(LongUncPrefix, 0) == 0) {
        key = L"\\\\" + key.substr(wcslen(LongUncPrefix));
    } else if (key.rfind(LongPrefix, 0) == 0) {
        key = key.substr(wcslen(LongPrefix));
    }
    CharUpperBuffW(key.data(), DWORD(key.size()));
    uint64_t hash = HashStart;
    for (wchar_t c : key) {
        hash = (hash ^ uint16_t(c)) * HashFactor;
    }
    wchar_t name[48];
    swprintf(name, sizeof name / sizeof name[0], L"Local\\munk-output-%016llx",
             static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return true;  // a system without named objects writes unlocked
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    OutputMutex = mutex;
    return true;
}

uint16_t KeepOutput(HANDLE file, Kind kind, FileHandle& handle) {
    uint16_t status = WinKeepHandle(file, handle);
    if (status != 0) return status;
    Output.Handle = handle;
    Output.Open = true;
    Output.Of = kind;
    return 0;
}

uint16_t OpenDirect(const std::wstring& name, FileHandle& handle) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, ShareAll, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WinDosError(GetLastError(), DosAccessDenied);
    return KeepOutput(file, Kind::Direct, handle);
}

}  // namespace

uint16_t SysCreatePending(const char* name, FileHandle& handle) {
    if (OutputMutex != nullptr) CloseHandle(OutputMutex);
    OutputMutex = nullptr;
    Output = PendingOutput{};
    std::wstring wide;
    if (!WinWide(name, wide) || wide.empty()) return DosPathNotFound;

    // What is there already: nothing, a device, or a file the user may write. A folder or a
    // read-only file is not replaced behind the user's back.
    HANDLE old = CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring target;
    if (old == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return error == ERROR_PATH_NOT_FOUND ? DosPathNotFound
                                                 : WinDosError(error, DosAccessDenied);
        }
        if (!FullName(wide, target)) return DosPathNotFound;
    } else if (GetFileType(old) != FILE_TYPE_DISK) {
        return KeepOutput(old, Kind::Direct, handle);
    } else {
        bool refused = IsStandardOutput(old);
        bool named = !refused && FinalName(old, target);
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(old, &information)) {
            Output.OldAttributes = information.dwFileAttributes & KeptAttributes;
        }
        CloseHandle(old);
        if (refused) return DosAccessDenied;
        if (!named) return DosPathNotFound;
        Output.Existed = true;
    }
    if (!TakeOutputMutex(target)) return DosAccessDenied;

    std::wstring path = target + PendingSuffix;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A folder or a read-only file under the pending name is not this run's to take.
        if (GetFileAttributesW(path.c_str()) != NoAttributes) return DosAccessDenied;
        if (Output.Existed && error == ERROR_ACCESS_DENIED) {
            Output.Existed = false;
            return OpenDirect(target, handle);
        }
        return error == ERROR_PATH_NOT_FOUND ? DosPathNotFound
                                             : WinDosError(error, DosAccessDenied);
    }
    Output.Path = path;
    Output.Target = target;
    return KeepOutput(file, Kind::Pending, handle);
}

uint16_t SysCommitPending() {
    if (Output.Of != Kind::Pending || Output.Committed) return 0;
    bool done = Output.Existed &&
                ReplaceFileW(Output.Target.c_str(), Output.Path.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                             nullptr, nullptr);
    // No old file, or one that went since the create.
    if (!done) {
        done = MoveFileExW(Output.Path.c_str(), Output.Target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (!done) return WinDosError(GetLastError(), DosAccessDenied);
    InterlockedExchange(&Output.Committed, 1);
    // ReplaceFileW keeps them where the system does it; Wine's does not.
    if (Output.OldAttributes == 0) return 0;
    DWORD attributes = GetFileAttributesW(Output.Target.c_str());
    if (attributes == NoAttributes ||
        !SetFileAttributesW(Output.Target.c_str(),
                            (attributes & ~KeptAttributes) | Output.OldAttributes)) {
        return WinDosError(GetLastError(), DosAccessDenied);
    }
    return 0;
}

uint16_t SysAbandonPending() {
    if (Output.Of != Kind::Pending || Output.Committed) return 0;
    if (Output.Open) SysCloseFile(Output.Handle);
    uint16_t status = 0;
    if (!DeleteFileW(Output.Path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        status = WinDosError(GetLastError(), DosAccessDenied);
    }
    Output.Of = Kind::None;
    return status;
}

void WinNoteClosed(FileHandle handle) {
    if (Output.Open && handle == Output.Handle) Output.Open = false;
}

// The pending file may still be open; it is deleted when the process's handles close.
void WinAbandonInHandler() {
    if (Output.Of == Kind::Pending && !Output.Committed) DeleteFileW(Output.Path.c_str());
}
