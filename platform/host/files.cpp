// The DOS file services on POSIX: descriptors as handles, errno as DOS error numbers, and
// the lock that keeps two runs from writing one output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/host/errors.h"
#include "platform/host/host.h"
#include "platform/host/read_ahead.h"
#include "platform/platform.h"

uint16_t DosErrorOf(int error, uint16_t fallback) {
    switch (error) {
        case ENOENT:
            return DosFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DosPathNotFound;
        case EMFILE:
        case ENFILE:
            return DosTooManyFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
            return DosAccessDenied;
        case EBADF:
            return DosInvalidHandle;
        default:
            return fallback;
    }
}

// Handles are small file descriptors; anything that does not fit a handle is given back. A
// descriptor closed without SysCloseFile may come back as a new file's: what was read ahead
// under its number goes.
uint16_t KeepHandle(int fd, FileHandle& handle) {
    if (fd > UINT16_MAX) {
        close(fd);
        return DosTooManyFiles;
    }
    ReadAheadEnd(fd);
    handle = FileHandle(fd);
    return 0;
}

uint16_t SysOpenFile(const char* name, FileHandle& handle) {
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return DosErrorOf(errno, DosAccessDenied);
    return KeepHandle(fd, handle);
}

uint16_t SysOpenForReading(const char* name, FileHandle& handle) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one; reads of a
    // regular file never wait, whatever the flag says.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return DosErrorOf(errno, DosAccessDenied);
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return DosFileNotFound;
    }
    uint16_t kept = KeepHandle(fd, handle);
    if (kept == 0) ReadAheadStart(fd);
    return kept;
}

uint16_t SysReadFile(FileHandle handle, void* buffer, uint16_t count, uint16_t& got) {
    if (ReadAhead* ahead = ReadAheadOf(handle)) return ReadAheadRead(*ahead, buffer, count, got);
    got = 0;
    while (got < count) {
        ssize_t done = read(handle, static_cast<char*>(buffer) + got, count - got);
        if (done < 0) {
            // A break ends a read that waits; the caller finds the break pending.
            if (errno == EINTR) {
                if (HostBreakNoted()) break;
                continue;
            }
            return DosErrorOf(errno, DosReadFault);
        }
        if (done == 0) break;
        got = uint16_t(got + done);
    }
    return 0;
}

uint16_t SysWriteFile(FileHandle handle, const void* buffer, uint16_t count, uint16_t& written) {
    written = 0;
    while (written < count) {
        ssize_t done = write(handle, static_cast<const char*>(buffer) + written, count - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            // A full disk is a write that does not complete, as on DOS.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;
            return DosErrorOf(errno, DosWriteFault);
        }
        if (done == 0) break;
        written = uint16_t(written + done);
    }
    return 0;
}

uint16_t SysSeekFile(FileHandle handle, uint32_t position) {
    if (lseek(handle, off_t(position), SEEK_SET) < 0) return DosErrorOf(errno, DosReadFault);
    if (ReadAhead* ahead = ReadAheadOf(handle)) ReadAheadSeek(*ahead, position);
    return 0;
}

uint16_t SysFileSize(FileHandle handle, uint32_t& size) {
    struct stat status;
    if (fstat(handle, &status) != 0) return DosErrorOf(errno, DosReadFault);
    // DOS files are at most 4 GiB - 1 bytes; larger ones are refused as unreadable.
    if (status.st_size < 0 || uint64_t(status.st_size) > UINT32_MAX) return DosAccessDenied;
    size = uint32_t(status.st_size);
    return 0;
}

uint16_t SysCloseFile(FileHandle handle) {
    HostNoteClosed(handle);
    ReadAheadEnd(handle);
    if (close(handle) != 0 && errno != EINTR) return DosErrorOf(errno, DosInvalidHandle);
    return 0;
}

bool SysSameFile(const char* first, const char* second) {
    struct stat a, b;
    if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
