// The libraries of the display kinds, opened when a kind is about to be shown rather than
// when munk starts: a conversion that shows nothing loads none of them, and a machine that
// lacks one simply lacks that kind.
//   LibrarySymbol          a function a library exports, and where its address goes
//   DISPLAY_FUNCTION       a row of such a table, the slot's type checked against the header
//   LoadDisplayLibraries   open libraries and fill every slot of their tables, once
#pragma once

#include <cstdint>
#include <span>

struct LibrarySymbol {
    const char* Name;
    void** Slot;  // a function pointer of the declared type, seen as data
};

// POSIX gives dlsym's result as data and lets it be stored into a function pointer.
template <typename Function>
void** SlotOf(Function& slot) {
    return reinterpret_cast<void**>(&slot);
}

// The slot must have the type of a pointer to the function as its header declares it; the
// function itself is named only as text, so that nothing links it.
#define DISPLAY_FUNCTION(slot, function) \
    LibrarySymbol { #function, SlotOf < decltype(&function)>(slot) }

struct LibraryTable {
    const char* Library;  // the name to load, with its ABI version (libSDL2-2.0.so.0)
    std::span<const LibrarySymbol> Symbols;
};

enum class LibraryState : uint8_t { NotTried, Loaded, Missing };

// Opens every library of tables and looks up every symbol of each, on the first call; later
// calls give the first one's answer. Missing when a library cannot be loaded or lacks one of
// the functions: then none of the slots is to be called.
bool LoadDisplayLibraries(LibraryState& state, std::span<const LibraryTable> tables);
