/*
 * Ties a mount to the life of an object: the constructor either mounts or records why it could
 * not, and the destructor unmounts only what was mounted.
 */
#include "tests/support/tmpfs_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/run_munk.h"

TmpfsMount::TmpfsMount(size_t bytes) {
    if (geteuid() != 0) {
        Failure = "mounting a tmpfs needs root";
        return;
    }
    std::string dir = TempDir();
    // World-writable, like TempDir, so that unprivileged runs can work in it as well.
    std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("munk-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        Failure = std::string("mount of a tmpfs failed: ") + std::strerror(errno);
        return;
    }
    // Set only once the mount has succeeded, because the destructor takes a non-empty Path as
    // mounted.
    Path = dir;
}

TmpfsMount::~TmpfsMount() {
    if (!Path.empty()) umount2(Path.c_str(), MNT_DETACH);
}

bool TmpfsMount::MakeReadOnly() {
    // A remount replaces the mount's flags, so MS_NOSUID and MS_NODEV are given again.
    if (mount(nullptr, Path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) == 0) {
        return true;
    }
    Failure = std::string("remounting the tmpfs read-only failed: ") + std::strerror(errno);
    return false;
}
