// The emulated card's memory on Linux: 16 MiB of anonymous memory that the system supplies a
// page at a time as the card touches it, and hands back zeroed when the card clears it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/card/card.h"
#include "platform/platform.h"

namespace {

// Pages of the card's memory the system may supply 2 MiB at a time.
constexpr uint32_t HugePageBytes = 2u << 20;

void WriteToStandardError(const char* message) {
    if (write(STDERR_FILENO, message, strlen(message)) < 0) {
        // Nothing else can report it.
    }
}

}  // namespace

uint8_t* CardMemory() {
    if (Card.Memory == nullptr) {
        void* memory = mmap(nullptr, CardMemoryBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            // Like DOS when a program does not fit: error 8, insufficient memory.
            constexpr uint8_t InsufficientMemory = 8;
            WriteToStandardError("Not enough memory for the video card\n");
            _exit(InsufficientMemory);
        }
        Card.Memory = static_cast<uint8_t*>(memory);
        // A large picture would take a fault for every 4 KiB page it touches, so the memory
        // past the first huge page asks for huge pages. The first keeps small ones until a
        // canvas is known to need much of it (SysShowCanvas): a small picture then never waits
        // for 2 MiB to be zeroed. Both are only advice.
        madvise(Card.Memory, HugePageBytes, MADV_NOHUGEPAGE);
        madvise(Card.Memory + HugePageBytes, CardMemoryBytes - HugePageBytes, MADV_HUGEPAGE);
    }
    return Card.Memory;
}

// The whole pages among the bytes are handed back to the system, which then reads them as
// zero: a page that nothing touches afterwards costs nothing, where storing zeros would
// first have the system supply it.
void ZeroCardBytes(uint8_t* start, uint32_t count) {
    const uintptr_t PageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(start) + PageBytes - 1) & ~(PageBytes - 1);
    const uintptr_t to = (uintptr_t(start) + count) & ~(PageBytes - 1);
    if (from >= to || madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) {
        memset(start, 0, count);
        return;
    }
    memset(start, 0, from - uintptr_t(start));
    memset(reinterpret_cast<uint8_t*>(to), 0, uintptr_t(start) + count - to);
}

// Every byte, not only the banks the window reached: code outside the card (the tests) may
// store into the memory directly, and handing the pages back costs little.
void ClearCardMemory() {
    ZeroCardBytes(CardMemory(), CardMemoryBytes);
    Card.BanksReached = uint16_t(Card.Bank + 1);
}

void HaltCard(const char* message) {
    WriteToStandardError(message);
    WriteToStandardError("\n");
    abort();
}

// A canvas that fills half of the first huge page or more is cheaper to supply as one page
// than 4 KiB at a time.
void SysShowCanvas(uint16_t width, uint16_t height) {
    Card.CanvasWidth = width;
    Card.CanvasHeight = height;
    if (uint32_t(Card.ScanLineBytes) * height >= HugePageBytes / 2) {
        madvise(CardMemory(), HugePageBytes, MADV_HUGEPAGE);
    }
}
