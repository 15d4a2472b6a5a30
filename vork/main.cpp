// vork: reads VORK picture files back (see vork.h and vork --help).
#include <cstring>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/preview.h"
#include "vork/import.h"
#include "vork/vork.h"

namespace {

// show refuses a picture it cannot show, so it has no hint for the wait.
constexpr PreviewWords VorkWords = {"vork", "Enter or Escape: close", nullptr, nullptr};

}  // namespace

int main(int argc, char** argv) {
    // The host platform's start: the break handling that keyboard input and the display use.
    HostStart(argc, argv);
    SetPreviewWords(VorkWords);
    // import has options of its own: its command line, the options before the command
    // included, is read on its own.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        if (std::strcmp(argv[i], "import") != 0) break;
        std::vector<char*> words = {argv[i]};
        for (int k = 1; k < argc; ++k) {
            if (k != i) words.push_back(argv[k]);
        }
        ImportOptions importOptions;
        if (!ParseImportCommandLine(int(words.size()), words.data(), importOptions))
            return ExitUsage;
        if (importOptions.Help) {
            WriteImportHelp();
            return ExitDone;
        }
        if (importOptions.Version) {
            WriteVersion();
            return ExitDone;
        }
        return RunImport(importOptions);
    }
    Options options;
    if (!ParseCommandLine(argc, argv, options)) return ExitUsage;
    if (options.Help) {
        WriteHelp();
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
