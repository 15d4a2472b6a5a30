// The output files on Windows, by the one rule of platform/host/output.h for munk.exe's output
// (SysCreatePending and its companions, at the end) and vork.exe's exports alike.
//
// An output is written under a pending name beside the file it replaces (the output's name
// with ".munk-new" appended, in the folder of the file a symbolic link leads to) and takes the
// output's name at the commit: ReplaceFileW over an existing file, which keeps the old file's
// security, MoveFileExW where there was none; the old file's hidden and system attributes are
// kept. Every earlier end removes it. The pending name is created new; a file already there
// is taken over only when it is a killed run's own leftover (a plain file with one name, no
// link, empty or beginning with the program's signature), and anything else there is refused
// and left as it is. A device (NUL, CON, a serial port) is written directly, and so is an
// existing file whose folder takes no new file. A pipe, a folder, a read-only file and the
// run's own standard output are refused.
//
// A run holds a named mutex for each output, from its create until the output is released
// (munk.exe: until the process ends): a second run onto the same output finds it taken and is
// refused, before and after the first one's commit alike. The mutex goes with the process, so
// there is never a stale lock to remove.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "platform/host/output.h"
#include "platform/platform.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr wchar_t PendingSuffix[] = L".munk-new";
constexpr size_t PendingSuffixLength = sizeof PendingSuffix / sizeof PendingSuffix[0] - 1;
// What NTFS, FAT's long names and the other Windows file systems take in one name, in UTF-16
// units.
constexpr size_t LongestName = 255;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr uint64_t HashStart = 14695981039346656037ull;  // 64-bit FNV-1a
constexpr uint64_t HashFactor = 1099511628211ull;
constexpr DWORD NoAttributes = INVALID_FILE_ATTRIBUTES;
constexpr DWORD KeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD NotALeftover =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
constexpr wchar_t LongPrefix[] = L"\\\\?\\";
constexpr wchar_t LongUncPrefix[] = L"\\\\?\\UNC\\";
constexpr size_t MostSignatureBytes = 16;
// Ctrl-C or Ctrl-Break during a program's outputs: the code a shell gives an interrupted
// program, 128 + SIGINT.
constexpr UINT InterruptedExit = 130;

enum class Kind : LONG { Free, Pending, Direct };
// Who closes the output's handle: munk's file services (a FileHandle) or the C runtime (a
// descriptor of its own over the Windows handle).
enum class Holder : uint8_t { Munk, Runtime };

// Read by the console's handler thread: Path is set before the kind, and the kind cleared
// before Path.
struct OutputRecord {
    volatile Kind Of = Kind::Free;
    volatile LONG Committed = 0;
    bool Open = false;
    Holder By = Holder::Munk;
    int Number = -1;          // the FileHandle or the descriptor, as By says
    HANDLE Mutex = nullptr;   // held from the create until the release
    bool Existed = false;     // an old file of the output's name is replaced at the commit
    DWORD OldAttributes = 0;  // its attributes that the new file keeps
    std::wstring Path;        // the pending file
    std::wstring Target;      // the name it takes: the output, its symbolic links followed
};

OutputRecord Outputs[MostOutputs];
const char* Refusal = "";
int MunkSlot = -1;

// The refusal of this platform alone; the others are in output.h.
constexpr const char* PipeRefusal = "it is a pipe, which would not keep the file";

int ErrnoOf(uint16_t status) {
    switch (status) {
        case DosFileNotFound:
        case DosPathNotFound:
            return ENOENT;
        case DosTooManyFiles:
            return EMFILE;
        case DosAccessDenied:
            return EACCES;
        default:
            return EIO;
    }
}

uint16_t Refuse(const char* why, uint16_t status = DosAccessDenied) {
    Refusal = why;
    return status;
}

// The DOS status of a Windows error, with the C runtime's words for it as the refusal and in
// errno.
uint16_t RefuseWithError(DWORD error, uint16_t fallback = DosAccessDenied) {
    uint16_t status = WinDosError(error, fallback);
    errno = ErrnoOf(status);
    Refusal = strerror(errno);
    return status;
}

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
// Returns false when another run holds it.
bool TakeOutputMutex(OutputRecord& output, const std::wstring& target) {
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
    // Taken: another run, or another output of this one, writes the same file.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    output.Mutex = mutex;
    return true;
}

// The length of the last name of a full name, in UTF-16 units.
size_t LastNameLength(const std::wstring& full) {
    size_t separator = full.find_last_of(L"\\/");
    return separator == std::wstring::npos ? full.size() : full.size() - separator - 1;
}

// A file under the pending name is a killed run's leftover when it is a plain file with one
// name, no link, empty or beginning with the signature: true once it is opened and emptied.
bool TakeOverLeftover(const std::wstring& path, const char* signature, HANDLE& file) {
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    Refusal = PendingTakenRefusal;
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool plain =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & NotALeftover) == 0 && information.nNumberOfLinks == 1;
    if (plain && (information.nFileSizeLow != 0 || information.nFileSizeHigh != 0)) {
        size_t signatureBytes = strlen(signature);
        char start[MostSignatureBytes] = {};
        DWORD got = 0;
        plain = signatureBytes <= sizeof start &&
                ReadFile(file, start, DWORD(signatureBytes), &got, nullptr) &&
                got == signatureBytes && memcmp(start, signature, signatureBytes) == 0 &&
                SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file);
    }
    if (!plain) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    return plain;
}

uint16_t WrittenDirectly(OutputRecord& output) {
    output.Of = Kind::Direct;
    output.Open = true;
    return 0;
}

uint16_t OpenDirect(OutputRecord& output, const std::wstring& name, HANDLE& file) {
    file = CreateFileW(name.c_str(), GENERIC_WRITE, ShareAll, nullptr, TRUNCATE_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return RefuseWithError(GetLastError());
    return WrittenDirectly(output);
}

// The output's file, open for writing in file, with output filled in; a DOS status with
// Refusal set when it is refused.
uint16_t CreateOutput(OutputRecord& output, const char* name, const char* signature, HANDLE& file) {
    file = INVALID_HANDLE_VALUE;
    std::wstring wide;
    if (!WinWide(name, wide) || wide.empty()) return RefuseWithError(ERROR_PATH_NOT_FOUND);

    // What is there already: nothing, a device, or a file the user may write. A folder or a
    // read-only file is not replaced behind the user's back.
    HANDLE old = CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring target;
    if (old == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != NoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return Refuse(DirectoryRefusal);
            }
            return RefuseWithError(error);
        }
        if (!FullName(wide, target)) return RefuseWithError(ERROR_PATH_NOT_FOUND);
    } else if (GetFileType(old) == FILE_TYPE_PIPE) {
        CloseHandle(old);
        return Refuse(PipeRefusal);
    } else if (GetFileType(old) != FILE_TYPE_DISK) {
        file = old;
        return WrittenDirectly(output);
    } else {
        bool refused = IsStandardOutput(old);
        bool named = !refused && FinalName(old, target);
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(old, &information)) {
            output.OldAttributes = information.dwFileAttributes & KeptAttributes;
        }
        CloseHandle(old);
        if (refused) return Refuse(StandardOutputRefusal);
        if (!named) return RefuseWithError(ERROR_PATH_NOT_FOUND);
        output.Existed = true;
    }
    // A name longer than a name may be is "path not found", as a create would say; one that
    // fits but would not fit with the suffix is refused, since a shortened name could meet a
    // file of the user's.
    size_t nameLength = LastNameLength(target);
    if (nameLength > LongestName) return RefuseWithError(ERROR_FILENAME_EXCED_RANGE);
    if (nameLength + PendingSuffixLength > LongestName) return Refuse(PendingTooLongRefusal);
    if (!TakeOutputMutex(output, target)) return Refuse(LockedRefusal);

    std::wstring path = target + PendingSuffix;
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (GetFileAttributesW(path.c_str()) != NoAttributes) {
            // Something is under the pending name: a killed run's leftover is this run's to
            // take; a folder, a link or a file of the user's is not.
            if (!TakeOverLeftover(path, signature, file)) return DosAccessDenied;
        } else if (output.Existed && error == ERROR_ACCESS_DENIED) {
            // A folder that takes no new file: the existing file in it is written directly.
            output.Existed = false;
            return OpenDirect(output, target, file);
        } else {
            return RefuseWithError(error);
        }
    }
    output.Path = path;
    output.Target = target;
    MemoryBarrier();
    output.Of = Kind::Pending;
    output.Open = true;
    return 0;
}

void CloseHeld(OutputRecord& output) {
    if (!output.Open) return;
    output.Open = false;
    if (output.By == Holder::Munk) {
        SysCloseFile(FileHandle(output.Number));
    } else {
        _close(output.Number);
    }
}

void ClearRecord(OutputRecord& output) {
    output.Of = Kind::Free;
    MemoryBarrier();
    if (output.Mutex != nullptr) CloseHandle(output.Mutex);
    output = OutputRecord{};
}

int FreeSlot() {
    for (int slot = 0; slot < MostOutputs; ++slot) {
        if (Outputs[slot].Of == Kind::Free && Outputs[slot].Mutex == nullptr) return slot;
    }
    return -1;
}

bool Valid(int slot) { return slot >= 0 && slot < MostOutputs; }

// Creates the output in a free place of the table; file is its open Windows handle.
uint16_t CreateInTable(const char* name, const char* signature, HANDLE& file, int& slot) {
    Refusal = "";
    slot = FreeSlot();
    if (slot < 0) return Refuse(FullTableRefusal, DosTooManyFiles);
    OutputRecord& output = Outputs[slot];
    ClearRecord(output);
    uint16_t status = CreateOutput(output, name, signature, file);
    if (status != 0) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        ClearRecord(output);
        slot = -1;
    }
    return status;
}

// The output's handle could not be kept: its pending file goes, and its place is free.
uint16_t GiveUp(int& slot) {
    Outputs[slot].Open = false;
    HostReleaseOutput(slot);
    slot = -1;
    return Refuse(FullTableRefusal, DosTooManyFiles);
}

// Ctrl-C, Ctrl-Break or the console's closing while vork.exe writes: the pending files go,
// and the process ends with the code a shell gives an interrupted program.
BOOL WINAPI EndOnConsoleEvent(DWORD event) {
    HostAbandonInSignal();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ExitProcess(InterruptedExit);
    return FALSE;
}

}  // namespace

uint16_t HostCreateOutput(const char* name, const char* signature, int& fd, int& slot) {
    fd = -1;
    HANDLE file = INVALID_HANDLE_VALUE;
    uint16_t status = CreateInTable(name, signature, file, slot);
    if (status != 0) return status;
    // Binary: the picture's bytes go as they are, not as text with CR LF line ends.
    fd = _open_osfhandle(intptr_t(file), _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return GiveUp(slot);
    }
    Outputs[slot].By = Holder::Runtime;
    Outputs[slot].Number = fd;
    return 0;
}

uint16_t HostCommitOutput(int slot) {
    if (!Valid(slot)) return 0;
    OutputRecord& output = Outputs[slot];
    if (output.Of != Kind::Pending || output.Committed) return 0;
    bool done = output.Existed &&
                ReplaceFileW(output.Target.c_str(), output.Path.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                             nullptr, nullptr);
    // No old file, or one that went since the create.
    if (!done) {
        done = MoveFileExW(output.Path.c_str(), output.Target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    if (!done) return RefuseWithError(GetLastError());
    InterlockedExchange(&output.Committed, 1);
    // ReplaceFileW keeps them where the system does it; Wine's does not.
    if (output.OldAttributes == 0) return 0;
    DWORD attributes = GetFileAttributesW(output.Target.c_str());
    if (attributes == NoAttributes ||
        !SetFileAttributesW(output.Target.c_str(),
                            (attributes & ~KeptAttributes) | output.OldAttributes)) {
        return RefuseWithError(GetLastError());
    }
    return 0;
}

uint16_t HostAbandonOutput(int slot) {
    if (!Valid(slot)) return 0;
    OutputRecord& output = Outputs[slot];
    if (output.Of != Kind::Pending || output.Committed) return 0;
    CloseHeld(output);
    uint16_t status = 0;
    if (!DeleteFileW(output.Path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        status = RefuseWithError(GetLastError());
    }
    output.Of = Kind::Free;
    return status;
}

void HostReleaseOutput(int slot) {
    if (!Valid(slot)) return;
    HostAbandonOutput(slot);
    ClearRecord(Outputs[slot]);
}

bool HostOutputIsDirect(int slot) { return Valid(slot) && Outputs[slot].Of == Kind::Direct; }

void HostNoteClosed(int fd) {
    for (OutputRecord& output : Outputs) {
        if (output.Open && output.By == Holder::Runtime && output.Number == fd) {
            output.Open = false;
        }
    }
}

const char* HostOutputRefusal() { return Refusal; }

void HostEndOutputsOnSignals() { SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE); }

// A pending file may still be open; it is deleted when the process's handles close.
void HostAbandonInSignal() {
    for (OutputRecord& output : Outputs) {
        if (output.Of == Kind::Pending && !output.Committed) DeleteFileW(output.Path.c_str());
    }
}

void WinNoteClosed(FileHandle handle) {
    for (OutputRecord& output : Outputs) {
        if (output.Open && output.By == Holder::Munk && output.Number == int(handle)) {
            output.Open = false;
        }
    }
}

// ---- munk's output ----------------------------------------------------------------------

uint16_t SysCreatePending(const char* name, FileHandle& handle) {
    // One output per run: the mutex of an earlier create in this process is given up, and
    // its file is left where it is.
    if (MunkSlot >= 0) ClearRecord(Outputs[MunkSlot]);
    HANDLE file = INVALID_HANDLE_VALUE;
    uint16_t status = CreateInTable(name, "VORKV3", file, MunkSlot);
    if (status != 0) return status;
    // WinKeepHandle closes the Windows handle when it cannot keep it.
    if (WinKeepHandle(file, handle) != 0) return GiveUp(MunkSlot);
    Outputs[MunkSlot].By = Holder::Munk;
    Outputs[MunkSlot].Number = handle;
    return 0;
}

uint16_t SysCommitPending() { return HostCommitOutput(MunkSlot); }

uint16_t SysAbandonPending() { return HostAbandonOutput(MunkSlot); }
