// The output files, by the rule in output.h, and munk's output on top of them.
//
// A run holds an exclusive lock on its pending file, and on the file it replaces, from its
// create until the output is released: a second run onto the same output finds one of them
// locked and is refused, before and after the first one's commit alike. The lock goes with
// the process, so there is never a stale lock to remove by hand, and a pending file that a
// killed run left holds none.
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
#include "platform/host/output.h"
#include "platform/platform.h"

namespace {

constexpr char PendingSuffix[] = ".munk-new";
constexpr size_t PendingSuffixBytes = sizeof PendingSuffix - 1;
constexpr int MostLinks = 40;         // symbolic links followed before the name counts as a loop
constexpr mode_t AccessBits = 07777;  // the permission bits a replaced file keeps
constexpr int PendingAttempts = 3;
constexpr size_t MostSignatureBytes = 16;

enum class Kind : sig_atomic_t { Free, Pending, Direct };

// Read by the signal handler: the kind and the commit are set only once Path holds the name.
struct OutputRecord {
    volatile Kind Of;
    volatile sig_atomic_t Committed;
    bool Open;
    int Fd;
    int Locks[2];         // of the pending file, which becomes the output, and of the file replaced
    char Path[PATH_MAX];  // the pending file
    char Target[PATH_MAX];  // the name it takes: the output, its symbolic links followed
};

OutputRecord Outputs[MostOutputs];
// The records in use so far, from the first. The rest stay as static storage starts them and
// are set up one at a time as outputs need them, so that a program touches only the records
// it uses of the table's half megabyte (vork, on its way to vork import, none).
volatile sig_atomic_t RecordsStarted = 0;
const char* Refusal = "";
int MunkSlot = -1;

// The refusal of this platform alone; the others are in output.h.
constexpr const char* FifoRefusal = "it is a FIFO or a socket, which would not keep the file";

uint16_t Refuse(const char* why, uint16_t status = DosAccessDenied) {
    Refusal = why;
    return status;
}

uint16_t RefuseWithErrno(int error, uint16_t status) {
    Refusal = strerror(error);
    return status;
}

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

bool RefusedKind(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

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

// The folder part of target, "." for a bare name.
void FolderOf(const char* target, char (&folder)[PATH_MAX]) {
    const char* slash = strrchr(target, '/');
    if (slash == nullptr) {
        memcpy(folder, ".", 2);
        return;
    }
    size_t bytes = slash == target ? 1 : size_t(slash - target);
    memcpy(folder, target, bytes);
    folder[bytes] = '\0';
}

// The longest file name the folder takes.
size_t LongestNameIn(const char* folder) {
    long longest = pathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? size_t(longest) : size_t(NAME_MAX);
}

// The target's name with the suffix, in its folder. 3 when the target's own name is longer
// than a name may be; 5 when the suffix would not fit, since a shortened name could meet a
// file of the user's.
uint16_t PendingNameOf(const char* target, const char* folder, char (&path)[PATH_MAX]) {
    const char* slash = strrchr(target, '/');
    size_t folderBytes = slash == nullptr ? 0 : size_t(slash - target) + 1;
    size_t nameBytes = strlen(target) - folderBytes;
    size_t longest = LongestNameIn(folder);
    if (nameBytes > longest) return RefuseWithErrno(ENAMETOOLONG, DosPathNotFound);
    if (nameBytes + PendingSuffixBytes > longest ||
        folderBytes + nameBytes + PendingSuffixBytes >= PATH_MAX) {
        return Refuse(PendingTooLongRefusal);
    }
    memcpy(path, target, folderBytes + nameBytes);
    memcpy(path + folderBytes + nameBytes, PendingSuffix, PendingSuffixBytes + 1);
    return 0;
}

// Takes the exclusive lock; false when another run holds it. A file system without locks
// takes the output unlocked.
bool Lock(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno != EWOULDBLOCK;
}

int KeptLock(int fd) { return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1; }

void CloseLocks(OutputRecord& output) {
    for (int& lock : output.Locks) {
        if (lock >= 0) close(lock);
        lock = -1;
    }
}

void ClearRecord(OutputRecord& output) {
    output.Of = Kind::Free;
    output.Committed = 0;
    output.Open = false;
    output.Fd = -1;
    output.Locks[0] = output.Locks[1] = -1;
    output.Path[0] = output.Target[0] = '\0';
}

int FreeSlot() {
    for (int slot = 0; slot < RecordsStarted; ++slot) {
        if (Outputs[slot].Of == Kind::Free && Outputs[slot].Locks[0] < 0 &&
            Outputs[slot].Locks[1] < 0) {
            return slot;
        }
    }
    const int slot = RecordsStarted;
    if (slot == MostOutputs) return -1;
    ClearRecord(Outputs[slot]);
    RecordsStarted = slot + 1;
    return slot;
}

// A pending file already there is a killed run's leftover when it is an unlocked regular
// file of the runner's with one link, empty or beginning with the signature. fd is open on
// it; true once it is locked, checked and emptied.
bool TakeOverLeftover(int fd, const char* path, const char* signature) {
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 ||
        opened.st_uid != geteuid()) {
        Refusal = PendingTakenRefusal;
        return false;
    }
    if (!Lock(fd)) {
        Refusal = LockedRefusal;
        return false;
    }
    size_t signatureBytes = strlen(signature);
    if (opened.st_size != 0) {
        char start[MostSignatureBytes] = {};
        if (signatureBytes > sizeof start || opened.st_size < off_t(signatureBytes) ||
            pread(fd, start, signatureBytes, 0) != ssize_t(signatureBytes) ||
            memcmp(start, signature, signatureBytes) != 0) {
            Refusal = PendingTakenRefusal;
            return false;
        }
    }
    // The run that held it may have removed it, or another file taken the name, between
    // the open and the lock: the file locked must still be the one of that name.
    if (lstat(path, &named) != 0 || !SameFile(opened, named)) {
        Refusal = LockedRefusal;
        return false;
    }
    if (opened.st_size != 0 && ftruncate(fd, 0) != 0) {
        Refusal = strerror(errno);
        return false;
    }
    // The leftover was opened without waiting for anything; it is written as a new file is.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// Creates and locks the pending file, or takes over a killed run's leftover; -1 with
// Refusal set, and errno where it tells what a create would tell.
int OpenPendingFile(const char* path, const char* signature) {
    for (int attempt = 0; attempt < PendingAttempts; ++attempt) {
        int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (Lock(fd)) return fd;
            // Another run took the new file for its leftover before this one locked it.
            close(fd);
            Refusal = LockedRefusal;
            errno = EWOULDBLOCK;
            return -1;
        }
        if (errno != EEXIST) {
            Refusal = strerror(errno);
            return -1;
        }
        // No link is followed, nothing waits for a writer, and no terminal is taken.
        fd = open(path, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // gone since the create: try again
            Refusal = PendingTakenRefusal;
            errno = EEXIST;
            return -1;
        }
        if (TakeOverLeftover(fd, path, signature)) return fd;
        close(fd);
        errno = EEXIST;
        return -1;
    }
    Refusal = LockedRefusal;
    errno = EWOULDBLOCK;
    return -1;
}

uint16_t CreateStatusOf(int error) {
    // A missing folder on the way is DOS's "path not found".
    return error == ENOENT ? DosPathNotFound : DosErrorOf(error, DosAccessDenied);
}

uint16_t Keep(OutputRecord& output, int fd, Kind kind, int& handle) {
    if (fd > UINT16_MAX) {
        close(fd);
        return Refuse(FullTableRefusal, DosTooManyFiles);
    }
    output.Fd = fd;
    output.Open = true;
    output.Of = kind;
    handle = fd;
    return 0;
}

// Devices, and an existing file the runner may write but not replace, are written where
// they are; a regular file is locked and truncated, as nothing can keep its old content.
uint16_t OpenDirect(OutputRecord& output, const char* name, bool exists, int& handle) {
    int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (exists ? 0 : O_CREAT);
    int fd = open(name, flags, 0666);
    if (fd < 0) return RefuseWithErrno(errno, CreateStatusOf(errno));
    struct stat status;
    if (fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        return RefuseWithErrno(error, DosErrorOf(error, DosAccessDenied));
    }
    // A FIFO that took the name since it was looked at is refused all the same.
    if (RefusedKind(status.st_mode)) {
        close(fd);
        return Refuse(FifoRefusal);
    }
    if (S_ISREG(status.st_mode)) {
        if (!Lock(fd)) {
            close(fd);
            return Refuse(LockedRefusal);
        }
        if (ftruncate(fd, 0) != 0) {
            int error = errno;
            close(fd);
            return RefuseWithErrno(error, DosErrorOf(error, DosAccessDenied));
        }
        output.Locks[0] = KeptLock(fd);
    }
    return Keep(output, fd, Kind::Direct, handle);
}

// An existing file in a sticky folder that neither it nor the folder belongs to the runner
// may be written, but the rename would be refused: it is written where it is. Root may
// replace anything.
bool StickyElsewhere(const char* folder, const struct stat& file) {
    struct stat status;
    if (geteuid() == 0 || stat(folder, &status) != 0 || (status.st_mode & S_ISVTX) == 0) {
        return false;
    }
    return file.st_uid != geteuid() && status.st_uid != geteuid();
}

// The new file gets the old one's permission bits and, where the runner may give it, its
// owner and group; a new name gets what a create would give it.
void TakeAccessOf(int fd, const struct stat* old) {
    if (old == nullptr) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    uid_t owner = geteuid() == 0 ? old->st_uid : uid_t(-1);
    if (fchown(fd, owner, old->st_gid) != 0) {
        // The owner stays the runner's where the file system or the runner's groups take
        // no other.
    }
    fchmod(fd, old->st_mode & AccessBits);
}

uint16_t CreateOutput(OutputRecord& output, const char* name, const char* signature, int& handle) {
    if (IsStandardOutput(name)) return Refuse(StandardOutputRefusal);
    char target[PATH_MAX];
    if (!FollowLinks(name, target)) return RefuseWithErrno(errno, DosPathNotFound);
    char folder[PATH_MAX];
    FolderOf(target, folder);
    struct stat old;
    bool exists = stat(target, &old) == 0;
    if (exists && RefusedKind(old.st_mode)) return Refuse(FifoRefusal);
    if (exists && S_ISDIR(old.st_mode)) return Refuse(DirectoryRefusal);
    if (exists && !S_ISREG(old.st_mode)) return OpenDirect(output, name, true, handle);

    // The file replaced must be one the user may write: it is not replaced behind their back.
    int oldFd = exists ? open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (exists && oldFd < 0) return RefuseWithErrno(errno, DosErrorOf(errno, DosAccessDenied));
    if (exists && StickyElsewhere(folder, old)) {
        close(oldFd);
        return OpenDirect(output, target, true, handle);
    }
    char path[PATH_MAX];
    uint16_t status = PendingNameOf(target, folder, path);
    if (status != 0) {
        if (oldFd >= 0) close(oldFd);
        return status;
    }
    int fd = OpenPendingFile(path, signature);
    if (fd < 0) {
        int error = errno;
        if (oldFd >= 0) close(oldFd);
        if (error == EEXIST || error == EWOULDBLOCK) return DosAccessDenied;
        // A folder that takes no new file: the existing file in it is written where it is.
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            return OpenDirect(output, target, true, handle);
        }
        return CreateStatusOf(error);
    }
    // From here the pending file is this run's own, and a refusal removes it.
    if (oldFd >= 0 && !Lock(oldFd)) status = Refuse(LockedRefusal);
    if (status == 0 && fd > UINT16_MAX) status = Refuse(FullTableRefusal, DosTooManyFiles);
    if (status != 0) {
        unlink(path);
        close(fd);
        if (oldFd >= 0) close(oldFd);
        return status;
    }
    TakeAccessOf(fd, exists ? &old : nullptr);
    output.Locks[0] = KeptLock(fd);
    output.Locks[1] = oldFd;
    memcpy(output.Path, path, sizeof path);
    memcpy(output.Target, target, sizeof target);
    return Keep(output, fd, Kind::Pending, handle);
}

// The signals that end a run leave it alone between a rename and the note of it, and between
// a create and the note of its name, which by then may be another run's to remove.
struct HeldSignals {
    sigset_t Saved;
    HeldSignals() {
        sigset_t ends;
        sigemptyset(&ends);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ends, signalNumber);
        sigprocmask(SIG_BLOCK, &ends, &Saved);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &Saved, nullptr); }
};

bool Valid(int slot) { return slot >= 0 && slot < RecordsStarted; }

void EndOnSignal(int signalNumber) {
    HostAbandonInSignal();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

uint16_t HostCreateOutput(const char* name, const char* signature, int& fd, int& slot) {
    Refusal = "";
    fd = -1;
    slot = FreeSlot();
    if (slot < 0) return Refuse(FullTableRefusal, DosTooManyFiles);
    OutputRecord& output = Outputs[slot];
    ClearRecord(output);
    uint16_t status;
    {
        HeldSignals held;
        status = CreateOutput(output, name, signature, fd);
    }
    if (status != 0) {
        if (Refusal[0] == '\0') Refusal = strerror(errno);
        CloseLocks(output);
        ClearRecord(output);
        slot = -1;
    }
    return status;
}

uint16_t HostCommitOutput(int slot) {
    if (!Valid(slot)) return 0;
    OutputRecord& output = Outputs[slot];
    if (output.Of != Kind::Pending || output.Committed) return 0;
    HeldSignals held;
    if (rename(output.Path, output.Target) != 0) return DosErrorOf(errno, DosAccessDenied);
    output.Committed = 1;
    return 0;
}

uint16_t HostAbandonOutput(int slot) {
    if (!Valid(slot)) return 0;
    OutputRecord& output = Outputs[slot];
    if (output.Of != Kind::Pending || output.Committed) return 0;
    if (output.Open) {
        close(output.Fd);
        output.Open = false;
    }
    uint16_t status = 0;
    if (unlink(output.Path) != 0 && errno != ENOENT) status = DosErrorOf(errno, DosAccessDenied);
    output.Of = Kind::Free;
    return status;
}

void HostReleaseOutput(int slot) {
    if (!Valid(slot)) return;
    HostAbandonOutput(slot);
    CloseLocks(Outputs[slot]);
    ClearRecord(Outputs[slot]);
}

bool HostOutputIsDirect(int slot) { return Valid(slot) && Outputs[slot].Of == Kind::Direct; }

const char* HostOutputRefusal() { return Refusal; }

void HostEndOutputsOnSignals() {
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signalNumber, &action, nullptr);
    // Past a file size limit (ulimit -f) a write fails, and the failure is reported.
    signal(SIGXFSZ, SIG_IGN);
}

void HostAbandonInSignal() {
    for (int slot = 0; slot < RecordsStarted; ++slot) {
        const OutputRecord& output = Outputs[slot];
        if (output.Of == Kind::Pending && !output.Committed) unlink(output.Path);
    }
}

void HostNoteClosed(int fd) {
    for (int slot = 0; slot < RecordsStarted; ++slot) {
        if (Outputs[slot].Open && Outputs[slot].Fd == fd) Outputs[slot].Open = false;
    }
}

void HostForgetPending() {
    // The descriptors go with the process; a harness that takes the process end closes them.
    for (int slot = 0; slot < RecordsStarted; ++slot) ClearRecord(Outputs[slot]);
    MunkSlot = -1;
}

// ---- munk's output ----------------------------------------------------------------------

uint16_t SysCreatePending(const char* name, FileHandle& handle) {
    // One output per run: the locks of an earlier create in this process are given up, and
    // its file is left where it is.
    if (MunkSlot >= 0) {
        CloseLocks(Outputs[MunkSlot]);
        ClearRecord(Outputs[MunkSlot]);
    }
    int fd = -1;
    uint16_t status = HostCreateOutput(name, "VORKV3", fd, MunkSlot);
    if (status == 0) handle = FileHandle(fd);
    return status;
}

uint16_t SysCommitPending() { return HostCommitOutput(MunkSlot); }

uint16_t SysAbandonPending() { return HostAbandonOutput(MunkSlot); }
