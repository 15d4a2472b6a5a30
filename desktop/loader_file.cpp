// The reader's file services in the loader. The loader reads one file at a time: gdk-pixbuf
// runs a module that does not call itself thread-safe under its own lock.
#include "desktop/loader_file.h"

#include <sys/stat.h>

#include <cstring>

namespace {

struct LoaderFile {
    const uint8_t* Bytes;  // nullptr when the file is Stream
    FILE* Stream;
    uint32_t Size;
    uint32_t Position;  // of Bytes
};

LoaderFile File;

}  // namespace

void OpenLoaderBytes(const uint8_t* bytes, uint32_t size) { File = {bytes, nullptr, size, 0}; }

void OpenLoaderStream(FILE* stream) { File = {nullptr, stream, 0, 0}; }

uint16_t SysReadFile(FileHandle handle, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    if (handle != LoaderHandle) return DosInvalidHandle;
    if (File.Stream != nullptr) {
        got = uint16_t(std::fread(buffer, 1, count, File.Stream));
        return std::ferror(File.Stream) ? DosAccessDenied : 0;
    }
    const uint32_t left = File.Size - File.Position;
    got = left < count ? uint16_t(left) : count;
    std::memcpy(buffer, File.Bytes + File.Position, got);
    File.Position += got;
    return 0;
}

uint16_t SysSeekFile(FileHandle handle, uint32_t position) {
    if (handle != LoaderHandle) return DosInvalidHandle;
    if (File.Stream != nullptr)
        return fseeko(File.Stream, off_t(position), SEEK_SET) == 0 ? 0 : DosAccessDenied;
    File.Position = position < File.Size ? position : File.Size;
    return 0;
}

uint16_t SysFileSize(FileHandle handle, uint32_t& size) {
    size = 0;
    if (handle != LoaderHandle) return DosInvalidHandle;
    if (File.Stream == nullptr) {
        size = File.Size;
        return 0;
    }
    // A file of 4 GiB or more is larger than any the reader takes.
    struct stat status;
    if (fstat(fileno(File.Stream), &status) != 0 || !S_ISREG(status.st_mode) ||
        uint64_t(status.st_size) > UINT32_MAX)
        return DosAccessDenied;
    size = uint32_t(status.st_size);
    return 0;
}
