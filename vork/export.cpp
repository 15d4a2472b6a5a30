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

#include "encoding/protection.h"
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
    RemovePendingFilesOnSignals();
    PendingFile pending;
    if (!CreatePendingFile(options.Out, pending)) {
        const int error = errno;
        ForgetPassword();
        Complain(options.Out, std::string("cannot be created: ") + std::strerror(error));
        return ExitRefused;
    }
    const int descriptor = pending.Descriptor;
    FILE* out = fdopen(descriptor, "wb");
    if (out == nullptr) {
        close(descriptor);
        AbandonPendingFile(pending);
        ForgetPassword();
        Complain(options.Out, "cannot be created");
        return ExitRefused;
    }
    const VorkFault fault = WritePicture(picture, *options.Format, out);
    ForgetPassword();
    ClosePicture(picture);
    if (fault != VorkFault::None) {
        std::fclose(out);
        AbandonPendingFile(pending);
        return RefusePicture(options.File, fault);
    }
    // On the disk before it takes OUT's name, so that OUT is never a file cut short.
    errno = 0;
    NoteWrite(std::fflush(out) == 0 && fsync(descriptor) == 0);
    NoteWrite(std::fclose(out) == 0);
    if (!Out.Failed) {
        errno = 0;
        NoteWrite(CommitPendingFile(pending, options.Out));
    }
    if (Out.Failed) {
        AbandonPendingFile(pending);
        Complain(options.Out, "cannot be written: " + WriteFailure());
        return ExitRefused;
    }
    return ExitDone;
}

int ExportToStandardOutput(const Options& options, Picture& picture) {
    signal(SIGINT, SIG_DFL);
    VorkFault fault = CheckWholePicture(picture, options.Protected);
    if (fault == VorkFault::None) fault = WritePicture(picture, *options.Format, stdout);
    ForgetPassword();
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
