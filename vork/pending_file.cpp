// Files that take their name only when complete. Each is written as ".NAME.XXXXXX" beside
// NAME, in the same folder so that the rename stays within one file system, and is renamed
// over NAME at the end; every other way out removes it, a signal included.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "vork/vork.h"

namespace {

constexpr const char* PendingSuffix = ".XXXXXX";
constexpr mode_t NewFileMode = 0666;  // before the umask, as for any file a program creates

// The pending files, for the signal handler to remove; an empty path is a free slot.
char PendingPaths[MostPendingFiles][PATH_MAX];

void EndOnSignal(int signalNumber) {
    for (char* path : PendingPaths) {
        if (path[0] != '\0') unlink(path);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

int FreeSlot() {
    for (int slot = 0; slot < MostPendingFiles; ++slot) {
        if (PendingPaths[slot][0] == '\0') return slot;
    }
    return -1;
}

}  // namespace

void RemovePendingFilesOnSignals() {
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signalNumber, &action, nullptr);
}

bool CreatePendingFile(const std::string& out, PendingFile& file) {
    const size_t slash = out.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    const std::string path = directory + "." + base + PendingSuffix;
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    // No signal may come between the creation and the note of the name.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const int slot = FreeSlot();
    int descriptor = -1;
    int error = EMFILE;
    if (slot >= 0) {
        char* pending = PendingPaths[slot];
        std::memcpy(pending, path.c_str(), path.size() + 1);
        descriptor = mkostemp(pending, O_CLOEXEC);
        error = errno;
        if (descriptor < 0) pending[0] = '\0';
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (descriptor < 0) {
        errno = error;
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, NewFileMode & ~mask);
    file.Slot = slot;
    file.Descriptor = descriptor;
    return true;
}

bool CommitPendingFile(PendingFile& file, const std::string& out) {
    if (std::rename(PendingPaths[file.Slot], out.c_str()) != 0) return false;
    PendingPaths[file.Slot][0] = '\0';
    file.Slot = -1;
    return true;
}

void AbandonPendingFile(PendingFile& file) {
    if (file.Slot < 0) return;
    unlink(PendingPaths[file.Slot]);
    PendingPaths[file.Slot][0] = '\0';
    file.Slot = -1;
}
