// The host's read-ahead against the direct reads it replaces: every script of reads, seeks
// and changes to the file gives, call by call, the status, the count and the bytes that
// reading the file directly gives. The direct read is the loop of reads the host made before
// it read ahead; both see the same read errors, injected at a place of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/host/errors.h"
#include "platform/platform.h"
#include "tests/support/run_munk.h"

namespace {

// Once Faulty, reads of the two descriptors of the file fail with EIO from its place FaultFrom
// on, as at a bad sector: a read that starts before it stops there, one that starts there fails.
bool Faulty = false;
int FaultyFds[2] = {-1, -1};
off_t FaultFrom = 0;

ssize_t FaultLimit(int fd, off_t offset, size_t& count) {
    if (!Faulty || (fd != FaultyFds[0] && fd != FaultyFds[1])) return 0;
    if (offset >= FaultFrom) {
        errno = EIO;
        return -1;
    }
    if (off_t(count) > FaultFrom - offset) count = size_t(FaultFrom - offset);
    return 0;
}

}  // namespace

extern "C" ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);

// The link gives the host's every pread to this one (-Wl,--wrap=pread).
extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
    if (FaultLimit(fd, offset, count) < 0) return -1;
    return __real_pread(fd, buffer, count, offset);
}

namespace {

// The direct read, on a descriptor of its own that shares the injected faults.
uint16_t DirectRead(int fd, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    while (got < count) {
        size_t want = count - got;
        const off_t offset = lseek(fd, 0, SEEK_CUR);
        ssize_t done = FaultLimit(fd, offset, want);
        if (done == 0) done = read(fd, static_cast<char*>(buffer) + got, want);
        if (done < 0) {
            if (errno == EINTR) continue;
            return DosErrorOf(errno, DosReadFault);
        }
        if (done == 0) break;
        got = uint16_t(got + done);
    }
    return 0;
}

enum class Op { Read, Seek, Truncate, Append, FailFrom };
struct Step {
    Op Do;
    uint32_t Value;  // the count, the position, the new size, the bytes added, the fault's place
};

Bytes Pattern(uint32_t size, uint8_t salt) {
    Bytes bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 9) + salt);
    return bytes;
}

struct Script {
    const char* Name;
    uint32_t FileBytes;
    std::vector<Step> Steps;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.Name; }

constexpr uint32_t Kib = 1024;

std::vector<Step> Blocks(uint16_t count, uint32_t times) {
    return std::vector<Step>(times, Step{Op::Read, count});
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const Script Scripts[] = {
    // Every block of a file several read-aheads long, then the short block and reads at the end.
    {"Blocks", 300 * Kib + 77, Blocks(2048, 155)},
    {"OddCounts",
     200 * Kib,
     {{Op::Read, 1},
      {Op::Read, 65535},
      {Op::Read, 7},
      {Op::Read, 65535},
      {Op::Read, 65535},
      {Op::Read, 65535},
      {Op::Read, 3}}},
    {"EmptyFile", 0, Blocks(2048, 3)},
    {"Seeks",
     200 * Kib,
     {{Op::Read, 128},
      {Op::Seek, 150 * Kib},
      {Op::Read, 1},
      {Op::Seek, 128},
      {Op::Read, 2048},
      {Op::Seek, 200 * Kib - 769},
      {Op::Read, 769},
      {Op::Seek, 300 * Kib},
      {Op::Read, 2048},
      {Op::Seek, 64 * Kib - 5},
      {Op::Read, 2048},
      {Op::Read, 2048}}},
    // The file grows after its end was read, and while a read-ahead that reached the end is held.
    {"Grows", 10 * Kib,
     Then(Blocks(2048, 6), {{Op::Append, 5000},
                            {Op::Read, 2048},
                            {Op::Read, 2048},
                            {Op::Read, 2048},
                            {Op::Append, 100 * Kib},
                            {Op::Read, 65535},
                            {Op::Read, 65535}})},
    {"GrowsWhileHeld",
     3000,
     {{Op::Read, 2048}, {Op::Append, 3000}, {Op::Read, 2048}, {Op::Read, 2048}, {Op::Read, 2048}}},
    // The file is cut before the place of the next read, within the next read, and at it.
    {"Shrinks",
     100 * Kib,
     {{Op::Read, 2048},
      {Op::Truncate, 1000},
      {Op::Read, 2048},
      {Op::Seek, 0},
      {Op::Read, 2048},
      {Op::Truncate, 80 * Kib},
      {Op::Seek, 79 * Kib},
      {Op::Read, 2048},
      {Op::Read, 2048},
      {Op::Truncate, 50 * Kib},
      {Op::Seek, 49 * Kib},
      {Op::Truncate, 49 * Kib},
      {Op::Read, 1}}},
    {"ShrinksThenGrows",
     100 * Kib,
     {{Op::Read, 2048},
      {Op::Truncate, 3000},
      {Op::Read, 2048},
      {Op::Append, 200},
      {Op::Read, 2048},
      {Op::Read, 2048}}},
    // A read error inside a read-ahead's reach, at a block's start, and at the read-ahead's own
    // start; the reads before it complete.
    {"ErrorWithinBlock", 200 * Kib, Then({{Op::FailFrom, 100 * Kib + 300}}, Blocks(2048, 52))},
    {"ErrorAtBlock", 200 * Kib, Then({{Op::FailFrom, 40 * Kib}}, Blocks(2048, 22))},
    {"ErrorAtReadAhead", 200 * Kib,
     Then({{Op::FailFrom, 64 * Kib}}, Then(Blocks(2048, 33), {{Op::Seek, 0}, {Op::Read, 100}}))},
};

class ReadAheadScript : public testing::TestWithParam<Script> {};

TEST_P(ReadAheadScript, GivesWhatTheDirectReadGives) {
    const Script& script = GetParam();
    const std::string path = TempDir() + "/in.pcx";
    WriteFileBytes(path, Pattern(script.FileBytes, 0));
    FileHandle handle = 0;
    ASSERT_EQ(SysOpenForReading(path.c_str(), handle), 0);
    const int direct = open(path.c_str(), O_RDONLY);
    const int changer = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(direct, 0);
    ASSERT_GE(changer, 0);
    FaultyFds[0] = handle;
    FaultyFds[1] = direct;
    uint8_t salt = 1;
    for (size_t i = 0; i < script.Steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step step = script.Steps[i];
        switch (step.Do) {
            case Op::Read: {
                Bytes ahead(step.Value, 0xEE), plain(step.Value, 0xEE);
                uint16_t gotAhead = 0, gotPlain = 0;
                const uint16_t statusAhead =
                    SysReadFile(handle, ahead.data(), uint16_t(step.Value), gotAhead);
                const uint16_t statusPlain =
                    DirectRead(direct, plain.data(), uint16_t(step.Value), gotPlain);
                ASSERT_EQ(statusAhead, statusPlain);
                ASSERT_EQ(gotAhead, gotPlain);
                ASSERT_EQ(ahead, plain);
                break;
            }
            case Op::Seek:
                ASSERT_EQ(SysSeekFile(handle, step.Value), 0);
                ASSERT_EQ(lseek(direct, off_t(step.Value), SEEK_SET), off_t(step.Value));
                break;
            case Op::Truncate:
                ASSERT_EQ(ftruncate(changer, off_t(step.Value)), 0);
                break;
            case Op::Append: {
                const Bytes added = Pattern(step.Value, salt++);
                ASSERT_EQ(write(changer, added.data(), added.size()), ssize_t(added.size()));
                break;
            }
            case Op::FailFrom:
                Faulty = true;
                FaultFrom = off_t(step.Value);
                break;
        }
    }
    Faulty = false;
    EXPECT_EQ(SysCloseFile(handle), 0);
    close(direct);
    close(changer);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReadAheadScript, testing::ValuesIn(Scripts),
                         [](const auto& info) { return std::string(info.param.Name); });

// A descriptor closed behind the host's back (as the tests of refusals do) and handed out
// again reads the new file, not what was read ahead of the old one.
TEST(ReadAhead, ForgetsADescriptorClosedElsewhere) {
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/a", Pattern(5000, 1));
    WriteFileBytes(dir + "/b", Pattern(5000, 2));
    FileHandle first = 0, second = 0;
    uint8_t bytes[100];
    uint16_t got = 0;
    ASSERT_EQ(SysOpenForReading((dir + "/a").c_str(), first), 0);
    ASSERT_EQ(SysReadFile(first, bytes, sizeof bytes, got), 0);
    close(first);
    ASSERT_EQ(SysOpenForReading((dir + "/b").c_str(), second), 0);
    ASSERT_EQ(second, first) << "the system hands out the lowest free descriptor";
    ASSERT_EQ(SysReadFile(second, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(Bytes(bytes, bytes + got), Pattern(100, 2));
    EXPECT_EQ(SysCloseFile(second), 0);
}

// What is no regular file is refused at the open, as before; a descriptor the host did not
// open for reading (a pipe here) is read directly and keeps what the read did not ask for.
TEST(ReadAhead, LeavesPipesAndDevicesAlone) {
    const std::string dir = TempDir();
    const std::string fifo = dir + "/fifo", device = dir + "/null";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    FileHandle handle = 0;
    EXPECT_EQ(SysOpenForReading(fifo.c_str(), handle), DosFileNotFound);
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(SysOpenForReading(device.c_str(), handle), DosFileNotFound);
    }

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Bytes sent = Pattern(10, 0);
    ASSERT_EQ(write(ends[1], sent.data(), sent.size()), 10);
    uint8_t first[4], rest[16];
    uint16_t got = 0;
    EXPECT_EQ(SysReadFile(FileHandle(ends[0]), first, sizeof first, got), 0);
    EXPECT_EQ(got, 4);
    close(ends[1]);
    EXPECT_EQ(read(ends[0], rest, sizeof rest), 6);
    EXPECT_EQ(Bytes(rest, rest + 6), Bytes(sent.begin() + 4, sent.end()));
    close(ends[0]);
}

}  // namespace
