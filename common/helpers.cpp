/*
 * Advances wrapping indexes and tests files by opening them.
 */
#include "common/helpers.h"

#include "platform/platform.h"

void CycleIndex(uint8_t& k, uint8_t max, uint8_t reset) {
    k = uint8_t(k + 1);
    // From 255, k wraps to 0, never above max.
    if (k > max) k = reset;
}

bool FileExists(const char* name) {
    FileHandle handle;
    if (SysOpenForReading(name, handle) != 0) return false;
    SysCloseFile(handle);
    return true;
}
