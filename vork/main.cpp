// vork: reads VORK picture files back (see vork.h and vork --help).
#include "platform/host/host.h"
#include "platform/host/preview.h"
#include "vork/vork.h"

namespace {

// show refuses a picture it cannot show, so it has no hint for the wait.
constexpr PreviewWords VorkWords = {"vork", "Enter or Escape: close", nullptr, nullptr};

}  // namespace

int main(int argc, char** argv) {
    // import runs as a program of its own, with this command line as it is.
    if (ImportWordOf(argc, argv) != 0) return ExecuteImport(argv);
    // The host platform's start: the break handling that keyboard input and the display use.
    HostStart(argc, argv);
    SetPreviewWords(VorkWords);
    Options options;
    if (!ParseCommandLine(argc, argv, options)) return ExitUsage;
    if (options.Help) {
        WriteHelp(options);
        return ExitDone;
    }
    if (options.Version) {
        WriteVersion();
        return ExitDone;
    }
    switch (options.Run) {
        case Command::Info:
            return RunInfo(options);
        case Command::Show:
            return RunShow(options);
        case Command::Export:
            return RunExport(options);
    }
    return ExitUsage;
}
