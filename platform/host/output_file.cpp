// The output file. It is written under a pending name beside the file it replaces (the
// output's name with ".munk-new" appended, in the folder of the file a symbolic link leads
// to) and takes the output's name by a rename at the commit; every earlier end removes it.
//
// A run holds an exclusive lock on its pending file, and on the file it replaces, from its
// create until the process ends: a second run onto the same output finds one of them locked
// and is refused, before and after the first one's commit alike. A pending file that a killed
// run left behind holds no lock, and the next run takes it over. The lock goes with the
// process, so there is never a stale lock to remove by hand.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/host/errors.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

constexpr char PendingSuffix[] = ".munk-new";
constexpr size_t PendingSuffixBytes = sizeof PendingSuffix - 1;
constexpr int MostLinks = 40;         // symbolic links followed before the name counts as a loop
constexpr mode_t AccessBits = 07777;  // the permission bits a replaced file keeps
constexpr int PendingAttempts = 3;

enum class Kind : sig_atomic_t { None, Pending, Direct };

// Read by the signal handler: the kind and the commit are set only once Path holds the name.
struct PendingOutput {
    volatile Kind Of = Kind::None;
    volatile sig_atomic_t Committed = 0;
    bool Open = false;
    int Fd = -1;
    char Path[PATH_MAX] = {};    // the pending file
    char Target[PATH_MAX] = {};  // the name it takes: the output, its symbolic links followed
};

PendingOutput Output;
// Descriptors that keep the locks while the converter closes the output and opens it again
// to measure it: of the pending file, which becomes the output, and of the file it replaces.
int Locks[2] = {-1, -1};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The run's own standard output named as the output would take the transcript into the
// picture file, or the picture into a pipe; the null device takes anything.
bool IsStandardOutput(const char* name) {
    struct stat out, file, null;
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(name, &file) != 0 || !SameFile(out, file)) {
        return false;
    }
    bool isNull = S_ISCHR(file.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
                  file.st_rdev == null.st_rdev;
    return !isNull;
}

// Follows symbolic links from name to the name of the file they lead to, which need not
// exist; ELOOP or ENAMETOOLONG in errno when it cannot.
bool FollowLinks(const char* name, char (&target)[PATH_MAX]) {
    size_t length = strlen(name);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(target, name, length + 1);
    for (int followed = 0; followed < MostLinks; ++followed) {
        struct stat status;
        if (lstat(target, &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t linkBytes = readlink(target, link, sizeof link - 1);
        if (linkBytes < 0) return true;
        link[linkBytes] = '\0';
        // A relative link is relative to the folder the link is in.
        const char* slash = strrchr(target, '/');
        size_t folderBytes = link[0] == '/' || slash == nullptr ? 0 : size_t(slash - target) + 1;
        if (folderBytes + size_t(linkBytes) >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(target + folderBytes, link, size_t(linkBytes) + 1);
    }
    errno = ELOOP;
    return false;
}

// The target's name with the suffix, in its folder; a long last part is cut to leave room for
// the suffix within a name's length.
bool PendingNameOf(const char* target, char (&path)[PATH_MAX]) {
    const char* slash = strrchr(target, '/');
    size_t folderBytes = slash == nullptr ? 0 : size_t(slash - target) + 1;
    size_t nameBytes = strlen(target) - folderBytes;
    if (nameBytes > NAME_MAX - PendingSuffixBytes) nameBytes = NAME_MAX - PendingSuffixBytes;
    if (folderBytes + nameBytes + PendingSuffixBytes >= PATH_MAX) return false;
    memcpy(path, target, folderBytes + nameBytes);
    memcpy(path + folderBytes + nameBytes, PendingSuffix, PendingSuffixBytes + 1);
    return true;
}

// Takes the exclusive lock; false when another run holds it. A file system without locks
// takes the output unlocked.
bool Lock(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno != EWOULDBLOCK;
}

void KeepLock(int slot, int fd) { Locks[slot] = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1; }

void ReleaseLocks() {
    for (int& lock : Locks) {
        if (lock >= 0) close(lock);
        lock = -1;
    }
}

// Opens and locks the pending file, or takes over the one a killed run left; -1 with errno
// set, EWOULDBLOCK while another run holds it.
int OpenPendingFile(const char* path) {
    for (int attempt = 0; attempt < PendingAttempts; ++attempt) {
        int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        if (!Lock(fd)) {
            close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        // The run that held it may have removed it between the open and the lock: the file
        // locked must still be the one of that name.
        struct stat opened, named;
        if (fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && SameFile(opened, named) &&
            S_ISREG(opened.st_mode)) {
            return fd;
        }
        close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}

uint16_t CreateStatusOf(int error) {
    // A missing folder on the way is DOS's "path not found".
    return error == ENOENT ? DosPathNotFound : DosErrorOf(error, DosAccessDenied);
}

// Devices, and an existing file whose folder takes no new file, are written where they are;
// a regular file is locked and truncated, as nothing can keep its old content.
uint16_t OpenDirect(const char* name, FileHandle& handle) {
    int fd = open(name, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return CreateStatusOf(errno);
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return DosErrorOf(errno, DosAccessDenied);
    }
    if (S_ISREG(status.st_mode)) {
        if (!Lock(fd)) {
            close(fd);
            return DosAccessDenied;
        }
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return DosErrorOf(errno, DosAccessDenied);
        }
        KeepLock(0, fd);
    }
    uint16_t status16 = KeepHandle(fd, handle);
    if (status16 != 0) return status16;
    Output.Fd = fd;
    Output.Open = true;
    Output.Of = Kind::Direct;
    return 0;
}

// The new file gets the old one's permission bits (and, for root, its owner); a new name gets
// what a create would give it.
void TakeAccessOf(int fd, const struct stat* old) {
    if (old == nullptr) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    if (geteuid() == 0 && fchown(fd, old->st_uid, old->st_gid) != 0) {
        // The owner stays root's where the file system takes no owner.
    }
    fchmod(fd, old->st_mode & AccessBits);
}

}  // namespace

uint16_t SysCreatePending(const char* name, FileHandle& handle) {
    ReleaseLocks();
    Output = PendingOutput{};
    if (IsStandardOutput(name)) return DosAccessDenied;
    char target[PATH_MAX];
    if (!FollowLinks(name, target)) return DosErrorOf(errno, DosPathNotFound);
    struct stat old;
    bool exists = stat(target, &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return OpenDirect(name, handle);

    // The file replaced must be one the user may write: it is not replaced behind their back.
    int oldFd = exists ? open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (exists && oldFd < 0) return DosErrorOf(errno, DosAccessDenied);
    char path[PATH_MAX];
    if (!PendingNameOf(target, path)) {
        if (oldFd >= 0) close(oldFd);
        return DosPathNotFound;
    }
    int fd = OpenPendingFile(path);
    if (fd < 0) {
        int error = errno;
        if (oldFd >= 0) close(oldFd);
        // A link, a directory or a pipe under the pending name is not this run's to take.
        if (error == EWOULDBLOCK || error == ELOOP || error == EISDIR) return DosAccessDenied;
        if (exists && (error == EACCES || error == EPERM)) return OpenDirect(target, handle);
        return CreateStatusOf(error);
    }
    // From here the pending file is this run's own, and a refusal removes it.
    uint16_t status = 0;
    if (oldFd >= 0 && !Lock(oldFd)) status = DosAccessDenied;
    if (status == 0 && ftruncate(fd, 0) != 0) status = DosErrorOf(errno, DosAccessDenied);
    if (status == 0 && fd > UINT16_MAX) status = DosTooManyFiles;
    if (status != 0) {
        unlink(path);
        close(fd);
        if (oldFd >= 0) close(oldFd);
        return status;
    }
    TakeAccessOf(fd, exists ? &old : nullptr);
    KeepLock(0, fd);
    Locks[1] = oldFd;
    memcpy(Output.Path, path, sizeof path);
    memcpy(Output.Target, target, sizeof target);
    Output.Fd = fd;
    Output.Open = true;
    Output.Of = Kind::Pending;
    return KeepHandle(fd, handle);
}

uint16_t SysCommitPending() {
    if (Output.Of != Kind::Pending || Output.Committed) return 0;
    // A signal between the rename and the note of it would remove the pending name, which by
    // then may be another run's.
    sigset_t ends, saved;
    sigemptyset(&ends);
    for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ends, signalNumber);
    sigprocmask(SIG_BLOCK, &ends, &saved);
    uint16_t status = 0;
    if (rename(Output.Path, Output.Target) == 0) {
        Output.Committed = 1;
    } else {
        status = DosErrorOf(errno, DosAccessDenied);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return status;
}

uint16_t SysAbandonPending() {
    if (Output.Of != Kind::Pending || Output.Committed) return 0;
    if (Output.Open) {
        close(Output.Fd);
        Output.Open = false;
    }
    uint16_t status = 0;
    if (unlink(Output.Path) != 0 && errno != ENOENT) status = DosErrorOf(errno, DosAccessDenied);
    Output.Of = Kind::None;
    return status;
}

void HostNoteClosed(int fd) {
    if (Output.Open && fd == Output.Fd) Output.Open = false;
}

void HostAbandonInSignal() {
    if (Output.Of == Kind::Pending && !Output.Committed) unlink(Output.Path);
}

void HostForgetPending() {
    // The descriptors go with the process; a harness that takes the process end closes them.
    Output = PendingOutput{};
    Locks[0] = Locks[1] = -1;
}
