// Opening the picture a command reads: the file, its password, its fixed part.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "vork/vork.h"

void Complain(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "vork: %s: %s\n", name.c_str(), what.c_str());
}

namespace {

// The platform opens the file; what it cannot tell in its DOS error numbers, why a name is
// no file to read, is asked of the file system first, for the message.
bool OpenForReading(const std::string& name, Picture& picture) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) {
        Complain(name, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        Complain(name, "not a regular file");
        return false;
    }
    uint16_t error = SysOpenForReading(name.c_str(), picture.Handle);
    if (error != 0) {
        Complain(name, error == DosAccessDenied ? std::strerror(EACCES) : "cannot be opened");
        return false;
    }
    picture.Open = true;
    return true;
}

// Whether the whole file reads without a fault, with the password or as a plain file.
bool ReadsWith(const Picture& picture, const PasswordText* password) {
    if (ReadVorkHeader(picture.Handle, password) != VorkFault::None) return false;
    Reading.Row = nullptr;
    Reading.TakeRow = nullptr;
    return ReadVorkStream(picture.Handle) == VorkFault::None;
}

}  // namespace

bool OpenPicture(const Options& options, Picture& picture, int& exitCode) {
    exitCode = ExitRefused;
    if (!OpenForReading(options.File, picture)) return false;
    // Without the password first, so that a file that is no VORK file at all is refused
    // before anyone is asked for one.
    VorkFault fault = ReadVorkHeader(picture.Handle, nullptr);
    if (fault == VorkFault::None && options.Protected) {
        if (!ReadPicturePassword(options.File, exitCode)) {
            ClosePicture(picture);
            return false;
        }
        fault = ReadVorkHeader(picture.Handle, &PicturePassword);
        // A file that does not read with the password but reads whole without one is not
        // protected, whatever -p says: that, not a wrong password, is what the user is told.
        if (fault == VorkFault::None && !ReadsWith(picture, &PicturePassword) &&
            ReadsWith(picture, nullptr)) {
            ForgetPicturePassword();
            ClosePicture(picture);
            Complain(options.File, "it is not protected: it reads as a plain file; leave out -p");
            return false;
        }
        // The fixed part again, for the caller's reading.
        if (fault == VorkFault::None) fault = ReadVorkHeader(picture.Handle, &PicturePassword);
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
    return fault != VorkFault::None ? fault : ReadVorkHeader(picture.Handle, PasswordFor(protect));
}

void ClosePicture(Picture& picture) {
    if (picture.Open) SysCloseFile(picture.Handle);
    picture.Open = false;
}

int RefusePicture(const std::string& name, VorkFault fault) {
    ForgetPicturePassword();
    // Read with a password, this fault would be a wrong password: it is read without one, and
    // a protected file's scrambled palette fails here first.
    const char* hint = fault == VorkFault::PaletteLevel ? " (is it protected? try -p)" : "";
    Complain(name, std::string(VorkFaultText(fault)) + hint);
    return ExitRefused;
}
