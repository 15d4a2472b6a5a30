// The host's file services where a run meets another run or a break: the output's lock and
// a file read that waits.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/files.h"
#include "gtest/gtest.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "tests/support/run_munk.h"

namespace {

const Bytes Written = {'V', 'O', 'R', 'K', 'V', '3', 1, 0, 1, 0};

// The lock outlives the close of the output and its commit (the converter closes it and opens
// it again to measure it): a create by another process is refused and changes nothing.
TEST(OutputLock, HoldsFromTheCreateToTheEndOfTheProcess) {
    std::string path = TempDir() + "/out.vrk";
    WriteFileBytes(path, Bytes(100, 0xAA));
    FileHandle handle = 0;
    ASSERT_EQ(SysCreatePending(path.c_str(), handle), 0);
    uint16_t count = 0;
    ASSERT_EQ(SysWriteFile(handle, Written.data(), uint16_t(Written.size()), count), 0);
    auto createElsewhere = [&] {
        FileHandle other = 0;
        _exit(SysCreatePending(path.c_str(), other));
    };
    EXPECT_EXIT(createElsewhere(), testing::ExitedWithCode(DosAccessDenied), "");
    EXPECT_EQ(ReadFileBytes(path), Bytes(100, 0xAA));
    ASSERT_EQ(SysCloseFile(handle), 0);
    ASSERT_EQ(SysCommitPending(), 0);

    EXPECT_EXIT(createElsewhere(), testing::ExitedWithCode(DosAccessDenied), "");
    EXPECT_EQ(ReadFileBytes(path), Written);
}

// A read that waits (here on a pipe) ends at a break, as the console does: "^C" and 255.
// Were it taken up again after the signal, the writer's bytes would complete it.
[[noreturn]] void ReadAPipeAndBreakIt() {
    char name[] = "munk";
    char* argv[] = {name, nullptr};
    HostStart(1, argv);
    int ends[2];
    if (pipe(ends) != 0) _exit(1);
    pthread_t reader = pthread_self();
    int writer = ends[1];
    std::thread breaker([reader, writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(reader, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        char bytes[8] = {};
        if (write(writer, bytes, sizeof bytes) != sizeof bytes) _exit(2);
    });
    breaker.detach();
    char buffer[8];
    ReadBlock(FileHandle(ends[0]), buffer, sizeof buffer, SitePcxPixels);
    _exit(0);
}

TEST(Break, EndsAFileReadThatWaits) {
    EXPECT_EXIT(ReadAPipeAndBreakIt(), testing::ExitedWithCode(255), "");
}

}  // namespace
