// vork info: what the file holds, read to its end, and whether its stream checks.
#include <csignal>

#include "vork/vork.h"

int RunInfo(const Options& options) {
    Picture picture;
    int exitCode = ExitDone;
    if (!OpenPicture(options, picture, exitCode)) return exitCode;
    // Past the password, Ctrl-C ends the reading at once.
    signal(SIGINT, SIG_DFL);
    const VorkFault fault = ReadVorkStream(picture.Handle);
    ForgetPicturePassword();
    ClosePicture(picture);
    if (InfoRefuses(options.Protected, fault)) return RefusePicture(options.File, fault);

    std::fputs(InfoLines(options.Protected, fault).c_str(), stdout);
    if (std::fflush(stdout) != 0) {
        Complain("standard output", "cannot be written");
        return ExitRefused;
    }
    return ExitDone;
}
