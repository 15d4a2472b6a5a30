// A small tmpfs of its own, for tests that need a file system to fill or to make read-only.
// Mounting needs root; a test that cannot have one says why and skips.
//   TmpfsMount   mounted on a fresh directory while the object lives
#pragma once

#include <cstddef>
#include <string>

struct TmpfsMount {
    std::string Path;     // the mounted directory, empty when nothing is mounted
    std::string Failure;  // why nothing is mounted

    explicit TmpfsMount(size_t bytes);
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount();  // unmounts, even while a file on it is still open

    // Mounts it again read-only; false (with Failure) when that does not work.
    bool MakeReadOnly();
};
