// vork export: the picture in a common format. Nothing appears under OUT unless the whole
// file has read back without a fault: the picture goes to a temporary file beside OUT, which
// takes OUT's name only at the end and is removed on every failure, a signal included.
// Standard output cannot be taken back, so there the file is read through once to check it
// and then again to write it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "vork/vork.h"

namespace {

constexpr const char* StandardOutputName = "standard output";
constexpr const char* TemporarySuffix = ".XXXXXX";
constexpr mode_t NewFileMode = 0666;  // before the umask, as for any file a program creates

// The temporary file, for the signal handler to remove; empty when there is none.
char TemporaryPath[PATH_MAX];

void RemoveTemporary() {
    if (TemporaryPath[0] != '\0') unlink(TemporaryPath);
    TemporaryPath[0] = '\0';
}

void EndOnSignal(int signalNumber) {
    if (TemporaryPath[0] != '\0') unlink(TemporaryPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void RemoveTemporaryOnSignals() {
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signalNumber, &action, nullptr);
}

// ".OUT.XXXXXX" in OUT's directory, so that the rename stays within one file system; it
// gets the mode a newly created OUT would get.
int CreateTemporaryBeside(const std::string& out) {
    size_t slash = out.rfind('/');
    std::string directory = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    std::string path = directory + "." + base + TemporarySuffix;
    if (path.size() >= sizeof TemporaryPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // No signal may come between the creation and the note of the name.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::memcpy(TemporaryPath, path.c_str(), path.size() + 1);
    int descriptor = mkostemp(TemporaryPath, O_CLOEXEC);
    int error = errno;
    if (descriptor < 0) TemporaryPath[0] = '\0';
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (descriptor >= 0) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, NewFileMode & ~mask);
    }
    errno = error;
    return descriptor;
}

struct Writing {
    const PictureFormat* Format;
    bool Failed;
    int Error;  // errno of the failing write, 0 when it set none
};

Writing Out;

void NoteWrite(bool written) {
    if (written || Out.Failed) return;
    Out.Failed = true;
    Out.Error = errno;
}

void WriteRow(uint16_t, const uint8_t* row) {
    if (Out.Failed) return;
    errno = 0;
    NoteWrite(Out.Format->PutRow(row));
}

std::string WriteFailure() {
    if (Out.Error != 0) return std::strerror(Out.Error);
    return FormatError.empty() ? "write error" : FormatError;
}

// The picture whose fixed part Reading holds, from its stream to out. A fault of the stream
// comes back; whether writing failed is in Out.
VorkFault WritePicture(const Picture& picture, const PictureFormat& format, FILE* out) {
    Out = {&format, false, 0};
    FormatError.clear();
    std::vector<uint8_t> row(Reading.Width);
    errno = 0;
    NoteWrite(format.Begin(out, Reading.Width, Reading.Height, Reading.Palette));
    Reading.Row = row.data();
    Reading.TakeRow = WriteRow;
    const VorkFault fault = ReadVorkStream(picture.Handle);
    Reading.Row = nullptr;
    Reading.TakeRow = nullptr;
    if (fault == VorkFault::None && !Out.Failed) {
        errno = 0;
        NoteWrite(format.Finish());
    } else if (format.Discard != nullptr) {
        format.Discard();
    }
    return fault;
}

int ExportToFile(const Options& options, Picture& picture) {
    RemoveTemporaryOnSignals();
    int descriptor = CreateTemporaryBeside(options.Out);
    if (descriptor < 0) {
        const int error = errno;
        ForgetPicturePassword();
        Complain(options.Out, std::string("cannot be created: ") + std::strerror(error));
        return ExitRefused;
    }
    FILE* out = fdopen(descriptor, "wb");
    if (out == nullptr) {
        close(descriptor);
        RemoveTemporary();
        ForgetPicturePassword();
        Complain(options.Out, "cannot be created");
        return ExitRefused;
    }
    const VorkFault fault = WritePicture(picture, *options.Format, out);
    ForgetPicturePassword();
    ClosePicture(picture);
    if (fault != VorkFault::None) {
        std::fclose(out);
        RemoveTemporary();
        return RefusePicture(options.File, fault);
    }
    // On the disk before it takes OUT's name, so that OUT is never a file cut short.
    errno = 0;
    NoteWrite(std::fflush(out) == 0 && fsync(descriptor) == 0);
    NoteWrite(std::fclose(out) == 0);
    if (!Out.Failed) {
        errno = 0;
        NoteWrite(std::rename(TemporaryPath, options.Out.c_str()) == 0);
    }
    if (Out.Failed) {
        RemoveTemporary();
        Complain(options.Out, "cannot be written: " + WriteFailure());
        return ExitRefused;
    }
    TemporaryPath[0] = '\0';
    return ExitDone;
}

int ExportToStandardOutput(const Options& options, Picture& picture) {
    signal(SIGINT, SIG_DFL);
    VorkFault fault = CheckWholePicture(picture, options.Protected);
    if (fault == VorkFault::None) fault = WritePicture(picture, *options.Format, stdout);
    ForgetPicturePassword();
    ClosePicture(picture);
    // A fault on the second reading means the file changed between the two.
    if (fault != VorkFault::None) return RefusePicture(options.File, fault);
    errno = 0;
    NoteWrite(std::fflush(stdout) == 0);
    if (Out.Failed) {
        Complain(StandardOutputName, "cannot be written: " + WriteFailure());
        return ExitRefused;
    }
    return ExitDone;
}

}  // namespace

int RunExport(const Options& options) {
    const bool toStandardOutput = options.Out == "-";
    if (!toStandardOutput && SysSameFile(options.File.c_str(), options.Out.c_str())) {
        Complain(options.Out, "is the file being read; the export would replace it");
        return ExitRefused;
    }
    Picture picture;
    int exitCode = ExitDone;
    if (!OpenPicture(options, picture, exitCode)) return exitCode;
    return toStandardOutput ? ExportToStandardOutput(options, picture)
                            : ExportToFile(options, picture);
}
