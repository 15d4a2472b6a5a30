// The DOS file services through the Win32 API: UTF-8 names as UTF-16, small handles that
// stand for Windows handles, and Windows's errors as DOS error numbers.
#include "platform/platform.h"
#include "platform/windows/windows_host.h"

namespace {

// Handles 0 to 4 are DOS's standard devices; the files opened here come after them.
constexpr FileHandle FirstHandle = 5;
constexpr uint16_t HandleSlots = 32;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Open[HandleSlots] = {};

HANDLE OpenName(const char* name, DWORD access, DWORD flags) {
    std::wstring wide;
    if (!WinWide(name, wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool IsRegularFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

uint16_t WinKeepHandle(HANDLE file, FileHandle& handle) {
    for (uint16_t slot = 0; slot < HandleSlots; ++slot) {
        if (Open[slot] != nullptr) continue;
        Open[slot] = file;
        handle = FileHandle(FirstHandle + slot);
        return 0;
    }
    CloseHandle(file);
    return DosTooManyFiles;
}

HANDLE WinHandleOf(FileHandle handle) {
    if (handle < FirstHandle || handle >= FirstHandle + HandleSlots) return INVALID_HANDLE_VALUE;
    HANDLE file = Open[handle - FirstHandle];
    return file == nullptr ? INVALID_HANDLE_VALUE : file;
}

void WinForgetHandle(FileHandle handle) {
    if (WinHandleOf(handle) != INVALID_HANDLE_VALUE) Open[handle - FirstHandle] = nullptr;
}

uint16_t SysOpenFile(const char* name, FileHandle& handle) {
    HANDLE file = OpenName(name, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return WinDosError(GetLastError(), DosAccessDenied);
    return WinKeepHandle(file, handle);
}

// A device (NUL, CON, a serial port), a pipe or a folder is no file to read a picture from.
uint16_t SysOpenForReading(const char* name, FileHandle& handle) {
    HANDLE file = OpenName(name, GENERIC_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) return WinDosError(GetLastError(), DosAccessDenied);
    if (!IsRegularFile(file)) {
        CloseHandle(file);
        return DosFileNotFound;
    }
    return WinKeepHandle(file, handle);
}

uint16_t SysReadFile(FileHandle handle, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    HANDLE file = WinHandleOf(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    while (got < count) {
        DWORD done = 0;
        if (!ReadFile(file, static_cast<char*>(buffer) + got, count - got, &done, nullptr)) {
            DWORD error = GetLastError();
            // Only a wait for input is the break's to cut short; a file read goes on.
            if (error == ERROR_OPERATION_ABORTED) continue;
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
            return WinDosError(error, DosReadFault);
        }
        if (done == 0) break;
        got = uint16_t(got + done);
    }
    return 0;
}

uint16_t SysWriteFile(FileHandle handle, const void* buffer, uint16_t count, uint16_t& written) {
    written = 0;
    HANDLE file = WinHandleOf(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    while (written < count) {
        DWORD done = 0;
        if (!WriteFile(file, static_cast<const char*>(buffer) + written, count - written, &done,
                       nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_OPERATION_ABORTED) continue;
            // A full disk is a write that does not complete, as on DOS.
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return 0;
            return WinDosError(error, DosWriteFault);
        }
        if (done == 0) break;
        written = uint16_t(written + done);
    }
    return 0;
}

uint16_t SysSeekFile(FileHandle handle, uint32_t position) {
    HANDLE file = WinHandleOf(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    if (!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN)) {
        return WinDosError(GetLastError(), DosReadFault);
    }
    return 0;
}

uint16_t SysFileSize(FileHandle handle, uint32_t& size) {
    HANDLE file = WinHandleOf(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    // A device has no size: what it holds is nothing, as the null device on Linux.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        size = 0;
        return 0;
    }
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(file, &bytes)) return WinDosError(GetLastError(), DosReadFault);
    // DOS files are at most 4 GiB - 1 bytes; larger ones are refused as unreadable.
    if (bytes.QuadPart < 0 || uint64_t(bytes.QuadPart) > UINT32_MAX) return DosAccessDenied;
    size = uint32_t(bytes.QuadPart);
    return 0;
}

uint16_t SysCloseFile(FileHandle handle) {
    HANDLE file = WinHandleOf(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    WinNoteClosed(handle);
    WinForgetHandle(handle);
    if (!CloseHandle(file)) return WinDosError(GetLastError(), DosInvalidHandle);
    return 0;
}

// One file under two names: the same volume and the same file index.
bool SysSameFile(const char* first, const char* second) {
    HANDLE a = OpenName(first, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (a == INVALID_HANDLE_VALUE) return false;
    HANDLE b = OpenName(second, 0, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION ia, ib;
    bool same = b != INVALID_HANDLE_VALUE && GetFileType(a) == FILE_TYPE_DISK &&
                GetFileType(b) == FILE_TYPE_DISK && GetFileInformationByHandle(a, &ia) &&
                GetFileInformationByHandle(b, &ib) &&
                ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(a);
    if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
    return same;
}
