// Reading ahead in input files: a buffer a file, filled by one pread at a time and handed
// out in the pieces the core asks for (read_ahead.h).
#include "platform/host/read_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/errors.h"
#include "platform/host/host.h"

// 32 KiB reads take most of what larger ones save over 2 KiB reads (bench/pcx_bench.cpp:
// the reading of a 1.2 MB file in 2 KiB blocks, 0.34 ms directly, 0.19 ms so, 0.17 ms with
// 64 KiB), and the buffer stays in the processor's cache between the read and the copies
// out of it. Its pages go back to the system at the close, before the encoder touches its
// own buffers, so that the process's peak of memory stays where it was.
constexpr uint32_t ReadAheadBytes = 32 * 1024;
// The converter reads one input at a time, vork one picture; any further file reads directly.
constexpr uint8_t ReadAheadFiles = 2;
// At most the system's page size, so that the buffer's pages are its own.
constexpr uint32_t PageBytes = 4096;

// Zero is a free slot, so that the buffers take no room in the program file and no memory
// until they are read into; the slots lie together, away from the buffers' pages.
struct ReadAhead {
    int Fd;  // the descriptor read ahead, while InUse
    bool InUse;
    off_t Position;  // where the next read starts
    off_t Start;     // the file's place of Bytes[0]
    uint32_t Held;   // bytes of Bytes read from the file
    uint8_t* Bytes;  // ReadAheadBytes
};

namespace {

ReadAhead Files[ReadAheadFiles];
alignas(PageBytes) uint8_t Buffers[ReadAheadFiles][ReadAheadBytes];

// Bytes held from the position on that the file still has; at most its present end, which
// costs one lseek, so that a file cut short reads as short as it is now.
off_t HeldFromPosition(ReadAhead& ahead) {
    const off_t heldEnd = ahead.Start + off_t(ahead.Held);
    if (ahead.Position < ahead.Start || ahead.Position >= heldEnd) return 0;
    const off_t fileEnd = lseek(ahead.Fd, 0, SEEK_END);
    const off_t end = fileEnd < heldEnd ? fileEnd : heldEnd;
    return end > ahead.Position ? end - ahead.Position : 0;
}

}  // namespace

void ReadAheadStart(int fd) {
    for (uint8_t slot = 0; slot < ReadAheadFiles; ++slot) {
        ReadAhead& ahead = Files[slot];
        if (ahead.InUse) continue;
        ahead.Bytes = Buffers[slot];
        ahead.Fd = fd;
        ahead.InUse = true;
        ahead.Position = 0;
        ahead.Start = 0;
        ahead.Held = 0;
        return;
    }
}

ReadAhead* ReadAheadOf(int fd) {
    for (ReadAhead& ahead : Files) {
        if (ahead.InUse && ahead.Fd == fd) return &ahead;
    }
    return nullptr;
}

// The direct read's loop, with the held bytes in place of reads while they last. A read
// that fetches bytes is the same read of the file as the direct one would make, only longer,
// so the end of the file and read errors come at the same call.
uint16_t ReadAheadRead(ReadAhead& ahead, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    off_t held = HeldFromPosition(ahead);
    while (got < count) {
        if (held == 0) {
            ssize_t done = pread(ahead.Fd, ahead.Bytes, ReadAheadBytes, ahead.Position);
            if (done < 0) {
                if (errno == EINTR) {
                    if (HostBreakNoted()) break;
                    continue;
                }
                return DosErrorOf(errno, DosReadFault);
            }
            ahead.Start = ahead.Position;
            ahead.Held = uint32_t(done);
            if (done == 0) break;
            held = done;
        }
        const uint16_t take = held < count - got ? uint16_t(held) : uint16_t(count - got);
        memcpy(static_cast<uint8_t*>(buffer) + got, ahead.Bytes + (ahead.Position - ahead.Start),
               take);
        got = uint16_t(got + take);
        ahead.Position += take;
        held -= take;
    }
    return 0;
}

void ReadAheadSeek(ReadAhead& ahead, uint32_t position) { ahead.Position = off_t(position); }

void ReadAheadEnd(int fd) {
    ReadAhead* ahead = ReadAheadOf(fd);
    if (ahead == nullptr) return;
    ahead->InUse = false;
    madvise(ahead->Bytes, ReadAheadBytes, MADV_DONTNEED);
}
