// Libraries are opened for good: their functions stay callable, from the signal handler's
// restore too, until the process ends.
#include "platform/host/display_library.h"

#include <dlfcn.h>

namespace {

bool LoadTable(const LibraryTable& table) {
    void* library = dlopen(table.Library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    for (const LibrarySymbol& symbol : table.Symbols) {
        *symbol.Slot = dlsym(library, symbol.Name);
        if (*symbol.Slot == nullptr) return false;
    }
    return true;
}

}  // namespace

bool LoadDisplayLibraries(LibraryState& state, std::span<const LibraryTable> tables) {
    if (state == LibraryState::NotTried) {
        state = LibraryState::Loaded;
        for (const LibraryTable& table : tables) {
            if (!LoadTable(table)) {
                state = LibraryState::Missing;
                break;
            }
        }
    }
    return state == LibraryState::Loaded;
}
