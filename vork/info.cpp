// vork info: what the file holds, read to its end, and whether its stream checks.
#include <csignal>

#include "vork/vork.h"

namespace {

uint32_t CountColoursUsed() {
    uint32_t count = 0;
    for (bool used : Reading.ColourUsed) count += used;
    return count;
}

// What the file is, in words. Without a password, a palette level above 63 is what a
// protected file shows first, since its palette is scrambled; any other fault of what a
// password decides is damage.
std::string KindLine(bool protect, VorkFault fault) {
    if (protect) return "protected, checked with the password";
    if (fault == VorkFault::None) return "plain";
    if (fault == VorkFault::PaletteLevel) return "protected, not checked (try -p)";
    return std::string("damaged (") + VorkFaultText(fault) + ")";
}

// Without a password, a fault in what a password would decide is no refusal: the file may
// well be protected, and saying whether it checks as plain is what info is for.
std::string CheckLine(bool protect, VorkFault fault) {
    if (protect) return "checks with the password: yes";
    if (fault == VorkFault::None) return "checks as plain: yes";
    return std::string("checks as plain: no (") + VorkFaultText(fault) + ")";
}

}  // namespace

int RunInfo(const Options& options) {
    Picture picture;
    int exitCode = ExitDone;
    if (!OpenPicture(options, picture, exitCode)) return exitCode;
    // Past the password, Ctrl-C ends the reading at once.
    signal(SIGINT, SIG_DFL);
    const VorkFault fault = ReadVorkStream(picture.Handle);
    ForgetPicturePassword();
    ClosePicture(picture);
    const bool streamOnly = !options.Protected && fault == Reading.StreamFault;
    if (fault != VorkFault::None && !streamOnly) return RefusePicture(options.File, fault);

    std::printf(
        "kind: %s\n"
        "width: %u\n"
        "height: %u\n"
        "escape colour: %u\n"
        "chunks: %u\n"
        "stream bytes: %u\n"
        "literals: %u\n"
        "triples: %u\n"
        "colours used: %u\n"
        "%s\n",
        KindLine(options.Protected, fault).c_str(), unsigned(Reading.Width),
        unsigned(Reading.Height), unsigned(Reading.Escape), unsigned(Reading.Chunks),
        unsigned(Reading.StreamBytes), unsigned(Reading.Literals), unsigned(Reading.Triples),
        unsigned(CountColoursUsed()), CheckLine(options.Protected, fault).c_str());
    if (std::fflush(stdout) != 0) {
        Complain("standard output", "cannot be written");
        return ExitRefused;
    }
    return ExitDone;
}
