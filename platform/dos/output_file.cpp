// The output file on DOS: a file of DOS's own unique name in the output's folder (INT 21h
// 5Ah), put in place at the commit by deleting the old name and renaming it; every earlier end
// deletes it. Only one program runs at a time, so no other run can hold the output. A device
// name (NUL, CON, PRN, ...) is written directly.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t NameBytes = 128;       // the longest path DOS takes, with its NUL
constexpr uint16_t UniqueNameBytes = 14;  // what 5Ah appends: a separator, 8.3 and a NUL
constexpr uint16_t KeptAttributes = HiddenAttribute | SystemAttribute;

enum class Kind : uint8_t { None, Pending, Direct };

struct PendingOutput {
    Kind Of;
    bool Open;
    bool Committed;
    bool Existed;            // an old file of the output's name is to be replaced
    uint16_t OldAttributes;  // its hidden and system attributes, which the new file keeps
    FileHandle Handle;
    const char* Target;  // the output's name, an argument that lives for the whole run
    char Path[NameBytes + UniqueNameBytes];  // the folder, then the name DOS made
};

PendingOutput Output;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The output's folder, ending in a backslash, as 5Ah takes it; the current folder of the
// drive when the name has no folder ("." followed by a backslash, since an empty folder
// would mean the root).
bool PutFolder(const char* name) {
    uint16_t length = 0, folderBytes = 0;
    for (; name[length] != '\0'; ++length) {
        if (length == NameBytes - 1) return false;
        if (IsSeparator(name[length])) folderBytes = uint16_t(length + 1);
    }
    for (uint16_t i = 0; i < folderBytes; ++i) Output.Path[i] = name[i];
    if (folderBytes == 0 || name[folderBytes - 1] == ':') {
        Output.Path[folderBytes++] = '.';
        Output.Path[folderBytes++] = '\\';
    }
    Output.Path[folderBytes] = '\0';
    return true;
}

bool IsDevice(const char* name) {
    DosRegisters opened = {DosOpenForReading, 0, 0, NearAddress(name), 0, 0};
    if (CallDos(opened)) return false;
    DosRegisters information = {DosDeviceInfo, opened.AX, 0, 0, 0, 0};
    bool device = !CallDos(information) && (information.DX & DeviceFlag) != 0;
    SysCloseFile(opened.AX);
    return device;
}

uint16_t CreateDirect(const char* name, FileHandle& handle) {
    DosRegisters registers = {DosCreate, 0, NormalAttributes, NearAddress(name), 0, 0};
    if (CallDos(registers)) return registers.AX;
    handle = registers.AX;
    Output.Of = Kind::Direct;
    return 0;
}

uint16_t SetAttributes(const char* name, uint16_t attributes) {
    DosRegisters registers = {DosSetAttributes, 0, attributes, NearAddress(name), 0, 0};
    return CallDos(registers) ? registers.AX : 0;
}

uint16_t Delete(const char* name) {
    DosRegisters registers = {DosDelete, 0, 0, NearAddress(name), 0, 0};
    return CallDos(registers) ? registers.AX : 0;
}

}  // namespace

uint16_t SysCreatePending(const char* name, FileHandle& handle) {
    Output = PendingOutput{};
    if (IsDevice(name)) return CreateDirect(name, handle);
    uint16_t attributes = 0;
    bool exists = FindAttributes(name, attributes);
    // A read-only file is not replaced behind the user's back, nor is a folder.
    if (exists && (attributes & (ReadOnlyAttribute | DirectoryAttribute)) != 0) {
        return DosAccessDenied;
    }
    if (!PutFolder(name)) return DosPathNotFound;
    DosRegisters registers = {DosCreateTemporary,       0, NormalAttributes,
                              NearAddress(Output.Path), 0, 0};
    if (CallDos(registers)) {
        // A folder that takes no new file still lets an existing file be written.
        if (exists && registers.AX == DosAccessDenied) return CreateDirect(name, handle);
        return registers.AX;
    }
    handle = Output.Handle = registers.AX;
    Output.Open = true;
    Output.Existed = exists;
    Output.OldAttributes = uint16_t(attributes & KeptAttributes);
    Output.Target = name;
    Output.Of = Kind::Pending;
    return 0;
}

uint16_t SysCommitPending() {
    if (Output.Of != Kind::Pending || Output.Committed) return 0;
    uint16_t status = 0;
    if (Output.Existed) {
        // A hidden or system file is deleted only once it is an ordinary one.
        if (Output.OldAttributes != 0) status = SetAttributes(Output.Target, NormalAttributes);
        if (status == 0) status = Delete(Output.Target);
        if (status == DosFileNotFound) status = 0;
        if (status != 0) return status;
    }
    DosRegisters registers = {
        DosRename, 0, 0, NearAddress(Output.Path), 0, NearAddress(Output.Target)};
    if (CallDos(registers)) return registers.AX;
    Output.Committed = true;
    if (Output.OldAttributes != 0) return SetAttributes(Output.Target, Output.OldAttributes);
    return 0;
}

uint16_t SysAbandonPending() {
    if (Output.Of != Kind::Pending || Output.Committed) return 0;
    Output.Of = Kind::None;
    if (Output.Open) SysCloseFile(Output.Handle);
    return Delete(Output.Path);
}

void NoteClosed(FileHandle handle) {
    if (Output.Open && handle == Output.Handle) Output.Open = false;
}
