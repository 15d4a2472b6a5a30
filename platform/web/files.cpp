// The page's files, held in memory: the picture the user picked and what a run writes. There
// are no folders; a name with a slash in it lies in a folder that does not exist.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web.h"

namespace {

constexpr uint16_t FirstHandle = 5;  // 0 to 4 are DOS's standard handles
constexpr uint16_t HandleCount = 16;
// What the page can hold of one file; a write past it does not complete, like one onto a
// full disk.
constexpr uint32_t LargestFile = 256u << 20;

struct PageFile {
    std::string Name;
    std::vector<uint8_t> Bytes;
    bool Pending;  // an output being written, under no name until it is committed
};

std::vector<PageFile> Files;

struct OpenedFile {
    bool Open;
    bool Writable;
    uint16_t File;  // index into Files
    uint32_t Position;
};

OpenedFile Handles[HandleCount];

bool InAFolder(const char* name) { return strchr(name, '/') != nullptr; }

int32_t IndexOf(const char* name) {
    for (size_t i = 0; i < Files.size(); ++i) {
        if (!Files[i].Pending && Files[i].Name == name) return int32_t(i);
    }
    return -1;
}

int32_t PendingIndex() {
    for (size_t i = 0; i < Files.size(); ++i) {
        if (Files[i].Pending) return int32_t(i);
    }
    return -1;
}

bool IsOpen(int32_t index) {
    for (const OpenedFile& opened : Handles) {
        if (opened.Open && opened.File == index) return true;
    }
    return false;
}

void EraseFile(int32_t index) {
    Files.erase(Files.begin() + index);
    for (OpenedFile& opened : Handles) {
        if (opened.Open && opened.File > index) --opened.File;
    }
}

uint16_t OpenHandle(uint16_t file, bool writable, FileHandle& handle) {
    for (uint16_t i = 0; i < HandleCount; ++i) {
        if (Handles[i].Open) continue;
        Handles[i] = {true, writable, file, 0};
        handle = FileHandle(FirstHandle + i);
        return 0;
    }
    return DosTooManyFiles;
}

OpenedFile* Opened(FileHandle handle) {
    if (handle < FirstHandle || handle >= FirstHandle + HandleCount) return nullptr;
    OpenedFile& opened = Handles[handle - FirstHandle];
    return opened.Open ? &opened : nullptr;
}

uint16_t OpenExisting(const char* name, bool writable, FileHandle& handle) {
    if (InAFolder(name)) return DosPathNotFound;
    int32_t index = IndexOf(name);
    if (index < 0) return DosFileNotFound;
    return OpenHandle(uint16_t(index), writable, handle);
}

PageFile* FindFile(const char* name) {
    int32_t index = IndexOf(name);
    return index < 0 ? nullptr : &Files[size_t(index)];
}

}  // namespace

// The page puts a file in place before the run: it copies size bytes to the address this
// returns. A file of the same name is replaced.
extern "C" __attribute__((export_name("WebAddFile"))) uint8_t* WebAddFile(const char* name,
                                                                          uint32_t size) {
    PageFile* file = FindFile(name);
    if (file == nullptr) {
        Files.push_back({name, {}, false});
        file = &Files.back();
    }
    file->Bytes.assign(size, 0);
    return file->Bytes.data();
}

// What a run left under a name, for the page to take: the bytes, or nullptr with length 0.
extern "C" __attribute__((export_name("WebFileBytes"))) const uint8_t* WebFileBytes(
    const char* name) {
    PageFile* file = FindFile(name);
    return file == nullptr ? nullptr : file->Bytes.data();
}

extern "C" __attribute__((export_name("WebFileLength"))) uint32_t WebFileLength(const char* name) {
    PageFile* file = FindFile(name);
    return file == nullptr ? 0 : uint32_t(file->Bytes.size());
}

extern "C" __attribute__((export_name("WebFileExists"))) bool WebFileExists(const char* name) {
    return FindFile(name) != nullptr;
}

uint16_t SysOpenFile(const char* name, FileHandle& handle) {
    return OpenExisting(name, true, handle);
}

uint16_t SysOpenForReading(const char* name, FileHandle& handle) {
    return OpenExisting(name, false, handle);
}

uint16_t SysReadFile(FileHandle handle, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    OpenedFile* opened = Opened(handle);
    if (opened == nullptr) return DosInvalidHandle;
    const std::vector<uint8_t>& bytes = Files[opened->File].Bytes;
    if (opened->Position < bytes.size()) {
        uint32_t left = uint32_t(bytes.size()) - opened->Position;
        got = left < count ? uint16_t(left) : count;
        memcpy(buffer, bytes.data() + opened->Position, got);
        opened->Position += got;
    }
    return 0;
}

// A position past the end is filled with zeros when written to, as DOS does.
uint16_t SysWriteFile(FileHandle handle, const void* buffer, uint16_t count, uint16_t& written) {
    written = 0;
    OpenedFile* opened = Opened(handle);
    if (opened == nullptr) return DosInvalidHandle;
    if (!opened->Writable) return DosAccessDenied;
    std::vector<uint8_t>& bytes = Files[opened->File].Bytes;
    if (opened->Position >= LargestFile) return 0;
    uint32_t room = LargestFile - opened->Position;
    written = room < count ? uint16_t(room) : count;
    // Over what the file holds, then appended: the bytes past its end are not first set to
    // zero, which would cost as much again as the write.
    if (bytes.size() < opened->Position) bytes.resize(opened->Position, 0);
    const uint8_t* from = static_cast<const uint8_t*>(buffer);
    const size_t over = std::min(bytes.size() - opened->Position, size_t(written));
    memcpy(bytes.data() + opened->Position, from, over);
    bytes.insert(bytes.end(), from + over, from + written);
    opened->Position += written;
    return 0;
}

uint16_t SysSeekFile(FileHandle handle, uint32_t position) {
    OpenedFile* opened = Opened(handle);
    if (opened == nullptr) return DosInvalidHandle;
    opened->Position = position;
    return 0;
}

uint16_t SysFileSize(FileHandle handle, uint32_t& size) {
    OpenedFile* opened = Opened(handle);
    if (opened == nullptr) return DosInvalidHandle;
    size = uint32_t(Files[opened->File].Bytes.size());
    return 0;
}

uint16_t SysCloseFile(FileHandle handle) {
    OpenedFile* opened = Opened(handle);
    if (opened == nullptr) return DosInvalidHandle;
    opened->Open = false;
    return 0;
}

// The output is written under no name of its own, and replaces the file of its name only at
// the commit: a run that ends before leaves the page's files as they were. One at a time.
uint16_t SysCreatePending(const char* name, FileHandle& handle) {
    if (InAFolder(name)) return DosPathNotFound;
    if (PendingIndex() >= 0) return DosAccessDenied;
    // A VORK file is of the order of its picture's size: room for the largest file here saves
    // copying the output as it grows.
    size_t room = 0;
    for (const PageFile& file : Files) room = std::max(room, file.Bytes.size());
    Files.push_back({name, {}, true});
    Files.back().Bytes.reserve(room);
    uint16_t status = OpenHandle(uint16_t(Files.size() - 1), true, handle);
    if (status != 0) Files.pop_back();
    return status;
}

uint16_t SysCommitPending() {
    int32_t pending = PendingIndex();
    if (pending < 0 || IsOpen(pending)) return DosAccessDenied;
    int32_t old = IndexOf(Files[size_t(pending)].Name.c_str());
    if (old >= 0) {
        if (IsOpen(old)) return DosAccessDenied;
        EraseFile(old);
        if (old < pending) --pending;
    }
    Files[size_t(pending)].Pending = false;
    return 0;
}

uint16_t SysAbandonPending() {
    int32_t pending = PendingIndex();
    if (pending < 0) return 0;
    for (OpenedFile& opened : Handles) {
        if (opened.Open && opened.File == pending) opened.Open = false;
    }
    EraseFile(pending);
    return 0;
}

bool SysSameFile(const char* first, const char* second) {
    return IndexOf(first) >= 0 && strcmp(first, second) == 0;
}
