// Opening the picture a command reads: the file, its password, its fixed part.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "encoding/protection.h"
#include "vork/vork.h"

void Complain(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "vork: %s: %s\n", name.c_str(), what.c_str());
}

namespace {

// The host's file handles are its file descriptors, as its own file services make them.
bool OpenDescriptor(const std::string& name, Picture& picture) {
    picture.Descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (picture.Descriptor < 0) {
        Complain(name, std::strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(picture.Descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        Complain(name, "not a regular file");
        return false;
    }
    if (picture.Descriptor > UINT16_MAX) {
        Complain(name, std::strerror(EMFILE));
        return false;
    }
    picture.Handle = FileHandle(picture.Descriptor);
    return true;
}

}  // namespace

bool OpenPicture(const Options& options, Picture& picture, int& exitCode) {
    exitCode = ExitRefused;
    if (!OpenDescriptor(options.File, picture)) {
        ClosePicture(picture);
        return false;
    }
    // Without the password first, so that a file that is no VORK file at all is refused
    // before anyone is asked for one.
    VorkFault fault = ReadVorkHeader(picture.Handle, false);
    if (fault == VorkFault::None && options.Protected) {
        if (!ReadPicturePassword(options.File, exitCode)) {
            ClosePicture(picture);
            return false;
        }
        fault = ReadVorkHeader(picture.Handle, true);
    }
    if (fault != VorkFault::None) {
        ClosePicture(picture);
        exitCode = RefusePicture(options.File, fault);
        return false;
    }
    return true;
}

VorkFault CheckWholePicture(const Picture& picture, bool protect) {
    Reading.Row = nullptr;
    const VorkFault fault = ReadVorkStream(picture.Handle);
    return fault != VorkFault::None ? fault : ReadVorkHeader(picture.Handle, protect);
}

void ClosePicture(Picture& picture) {
    if (picture.Descriptor >= 0) close(picture.Descriptor);
    picture.Descriptor = -1;
}

int RefusePicture(const std::string& name, VorkFault fault) {
    ForgetPassword();
    Complain(name, VorkFaultText(fault));
    return ExitRefused;
}
