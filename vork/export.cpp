// vork export: the picture in a common format. The whole file is read through once to check
// it before anything is written, so that a hostile file buys no more than its own reading:
// a damaged one claiming 65535 x 65535 pixels writes nothing. The picture then goes to OUT by
// the host's rule for outputs (platform/host/output.h): written under a pending name that
// takes OUT's name only at the end and is removed on every failure, a signal included; or
// to standard output.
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
    const VorkFault checked = CheckWholePicture(picture, options.Protected);
    if (checked != VorkFault::None) {
        ForgetPicturePassword();
        ClosePicture(picture);
        return RefusePicture(options.File, checked);
    }
    HostEndOutputsOnSignals();
    int descriptor = -1;
    int slot = -1;
    if (HostCreateOutput(options.Out.c_str(), options.Format->Signature, descriptor, slot) != 0) {
        ForgetPicturePassword();
        Complain(options.Out, std::string("cannot be created: ") + HostOutputRefusal());
        return ExitRefused;
    }
    FILE* out = fdopen(descriptor, "wb");
    if (out == nullptr) {
        close(descriptor);
        HostNoteClosed(descriptor);
        HostReleaseOutput(slot);
        ForgetPicturePassword();
        Complain(options.Out, "cannot be created");
        return ExitRefused;
    }
    const VorkFault fault = WritePicture(picture, *options.Format, out);
    ForgetPicturePassword();
    ClosePicture(picture);
    // A fault on the second reading means the file changed between the two.
    if (fault != VorkFault::None) {
        std::fclose(out);
        HostNoteClosed(descriptor);
        HostReleaseOutput(slot);
        return RefusePicture(options.File, fault);
    }
    // On the disk before it takes OUT's name, so that OUT is never a file cut short. A
    // device need not take it.
    errno = 0;
    NoteWrite(std::fflush(out) == 0);
    if (!HostOutputIsDirect(slot)) NoteWrite(fsync(descriptor) == 0);
    NoteWrite(std::fclose(out) == 0);
    HostNoteClosed(descriptor);
    if (!Out.Failed) {
        errno = 0;
        NoteWrite(HostCommitOutput(slot) == 0);
    }
    HostReleaseOutput(slot);
    if (Out.Failed) {
        Complain(options.Out, "cannot be written: " + WriteFailure());
        return ExitRefused;
    }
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

bool IsStandardOutput(const std::string& name) {
    struct stat out, file;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(name.c_str(), &file) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

}  // namespace

int RunExport(const Options& options) {
    // The program's own standard output named as a file (/dev/stdout, a link to it) is
    // written as "-" is.
    const bool toStandardOutput = options.Out == "-" || IsStandardOutput(options.Out);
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
