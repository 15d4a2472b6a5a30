/*
 * Puts a status check around each platform file call, so callers see only success: a nonzero
 * status goes through CheckStatus to RuntimeError, which formats the error line and ends the
 * process. Transfer counts are checked separately from the status. Opened handles stay the
 * caller's to close.
 */
#include "common/files.h"

#include "common/console.h"

namespace {

void CheckStatus(uint16_t status, IoOperation operation, IoSite site) {
    if (status != 0) RuntimeError(status, operation, site);
}

// Fills four digits from the right, low nibble first, and adds no NUL: 0x0301 gives 0301.
void PutHexGroup(char* out, uint16_t value) {
    constexpr char HexDigits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i) {
        out[i] = HexDigits[value & 0xF];
        value >>= 4;
    }
}

}  // namespace

[[noreturn]] void RuntimeError(uint16_t number, uint16_t operation, uint16_t site) {
    // "Runtime error NNN at OOOO:SSSS.\n"
    char line[] = "Runtime error 000 at 0000:0000.\n";
    // Offsets 14, 21 and 26 are where the template's three zero fields begin, so its wording and
    // these numbers change together.
    line[14] = char('0' + number / 100 % 10);
    line[15] = char('0' + number / 10 % 10);
    line[16] = char('0' + number % 10);
    PutHexGroup(line + 21, operation);
    PutHexGroup(line + 26, site);
    // The length leaves out the NUL; the exit code is the number's low 8 bits.
    EndWithLine(line, sizeof line - 1, uint8_t(number));
}

FileHandle OpenFile(const char* name, IoSite site) {
    FileHandle handle = 0;
    CheckStatus(SysOpenFile(name, handle), IoOpen, site);
    return handle;
}

FileHandle OpenForReading(const char* name, IoSite site) {
    FileHandle handle = 0;
    CheckStatus(SysOpenForReading(name, handle), IoOpen, site);
    return handle;
}

uint16_t ReadBlock(FileHandle handle, void* buffer, uint16_t count, IoSite site) {
    uint16_t got = 0;
    CheckStatus(SysReadFile(handle, buffer, count, got), IoRead, site);
    // Tested before the count is returned, so that ReadFixed does not report an interrupted read
    // as error 100. A full read leaves the break pending.
    if (got < count && SysBreakPending()) EndOnBreak();
    return got;
}

void ReadFixed(FileHandle handle, void* buffer, uint16_t count, IoSite site) {
    if (ReadBlock(handle, buffer, count, site) != count) {
        RuntimeError(ErrorShortRead, IoRead, site);
    }
}

void WriteBlock(FileHandle handle, const void* buffer, uint16_t count, IoSite site) {
    uint16_t written = 0;
    CheckStatus(SysWriteFile(handle, buffer, count, written), IoWrite, site);
    if (written != count) RuntimeError(ErrorShortWrite, IoWrite, site);
}

void SeekFile(FileHandle handle, uint32_t position, IoSite site) {
    CheckStatus(SysSeekFile(handle, position), IoSeek, site);
}

uint32_t MeasureFile(FileHandle handle, IoSite site) {
    uint32_t size = 0;
    CheckStatus(SysFileSize(handle, size), IoSize, site);
    return size;
}

void CloseFile(FileHandle handle, IoSite site) { CheckStatus(SysCloseFile(handle), IoClose, site); }

void CommitOutput(IoSite site) { CheckStatus(SysCommitPending(), IoRename, site); }

void AbandonOutput(IoSite site) { CheckStatus(SysAbandonPending(), IoDelete, site); }
