// The file services through DOS handles; every failure is DOS's own error number.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t TrueNameBytes = 128;  // the longest canonical name DOS gives, with its NUL

uint16_t StatusOf(bool failed, const DosRegisters& registers) { return failed ? registers.AX : 0; }

uint16_t Seek(FileHandle handle, uint16_t function, uint32_t offset, uint32_t& position) {
    DosRegisters registers = {function, handle, uint16_t(offset >> 16), uint16_t(offset), 0, 0};
    if (CallDos(registers)) return registers.AX;
    position = uint32_t(registers.DX) << 16 | registers.AX;
    return 0;
}

bool Exists(const char* name) {
    uint16_t attributes;
    return FindAttributes(name, attributes);
}

bool FindTrueName(const char* name, char (&canonical)[TrueNameBytes]) {
    DosRegisters registers = {DosTrueName, 0, 0, 0, NearAddress(name), NearAddress(canonical)};
    return !CallDos(registers);
}

}  // namespace

bool FindAttributes(const char* name, uint16_t& attributes) {
    DosRegisters registers = {DosGetAttributes, 0, 0, NearAddress(name), 0, 0};
    if (CallDos(registers)) return false;
    attributes = registers.CX;
    return true;
}

uint16_t SysOpenFile(const char* name, FileHandle& handle) {
    DosRegisters registers = {DosOpenReadWrite, 0, 0, NearAddress(name), 0, 0};
    bool failed = CallDos(registers);
    if (!failed) handle = registers.AX;
    return StatusOf(failed, registers);
}

// DOS opens a device (CON, NUL, AUX, PRN, ...) under its name in any directory and with any
// extension; its device information tells it from a file.
uint16_t SysOpenForReading(const char* name, FileHandle& handle) {
    DosRegisters registers = {DosOpenForReading, 0, 0, NearAddress(name), 0, 0};
    if (CallDos(registers)) return registers.AX;
    FileHandle opened = registers.AX;
    DosRegisters information = {DosDeviceInfo, opened, 0, 0, 0, 0};
    if (CallDos(information) || (information.DX & DeviceFlag) != 0) {
        SysCloseFile(opened);
        return DosFileNotFound;
    }
    handle = opened;
    return 0;
}

uint16_t SysReadFile(FileHandle handle, void* buffer, uint16_t count, uint16_t& got) {
    DosRegisters registers = {DosRead, handle, count, NearAddress(buffer), 0, 0};
    bool failed = CallDos(registers);
    got = failed ? 0 : registers.AX;
    return StatusOf(failed, registers);
}

uint16_t SysWriteFile(FileHandle handle, const void* buffer, uint16_t count, uint16_t& written) {
    written = 0;
    // DOS truncates the file at a write of 0 bytes.
    if (count == 0) return 0;
    DosRegisters registers = {DosWrite, handle, count, NearAddress(buffer), 0, 0};
    bool failed = CallDos(registers);
    if (!failed) written = registers.AX;
    return StatusOf(failed, registers);
}

uint16_t SysSeekFile(FileHandle handle, uint32_t position) {
    uint32_t reached;
    return Seek(handle, DosSeekFromStart, position, reached);
}

uint16_t SysFileSize(FileHandle handle, uint32_t& size) {
    // DOS has no size query on a handle: the end is found by seeking there, and the file
    // position is put back where it was.
    uint32_t current, unused;
    uint16_t status = Seek(handle, DosSeekFromHere, 0, current);
    if (status == 0) status = Seek(handle, DosSeekFromEnd, 0, size);
    if (status == 0) status = Seek(handle, DosSeekFromStart, current, unused);
    return status;
}

uint16_t SysCloseFile(FileHandle handle) {
    NoteClosed(handle);
    DosRegisters registers = {DosClose, handle, 0, 0, 0, 0};
    bool failed = CallDos(registers);
    return StatusOf(failed, registers);
}

// DOS has no file identities to compare; two names are one file when both exist and DOS
// gives them the same canonical name.
bool SysSameFile(const char* first, const char* second) {
    if (!Exists(first) || !Exists(second)) return false;
    char firstName[TrueNameBytes], secondName[TrueNameBytes];
    if (!FindTrueName(first, firstName) || !FindTrueName(second, secondName)) return false;
    for (uint16_t i = 0; i < TrueNameBytes; ++i) {
        if (firstName[i] != secondName[i]) return false;
        if (firstName[i] == '\0') return true;
    }
    return true;
}
