// Text at the edge of Windows: UTF-8, which the converter's names and console text are in,
// to and from the UTF-16 of the Windows API, and Windows's errors as DOS error numbers.
#include "platform/windows/windows_host.h"

bool WinWide(const char* utf8, std::wstring& wide) {
    wide.clear();
    if (utf8[0] == '\0') return true;
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (count <= 0) return false;
    wide.resize(size_t(count));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), count);
    wide.resize(size_t(count - 1));  // without the NUL the count included
    return true;
}

std::string WinUtf8(const wchar_t* wide, size_t count) {
    std::string utf8;
    if (count == 0) return utf8;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(count), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return utf8;
    utf8.resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, int(count), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// Windows's first error numbers are DOS's own; the later ones that mean the same are folded
// onto them.
uint16_t WinDosError(DWORD error, uint16_t fallback) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return DosFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return DosPathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES:
            return DosTooManyFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_CANNOT_MAKE:
            return DosAccessDenied;
        case ERROR_INVALID_HANDLE:
            return DosInvalidHandle;
        default:
            return fallback;
    }
}
