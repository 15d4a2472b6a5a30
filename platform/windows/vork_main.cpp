// vork.exe's entry: vork's commands info, show and export on Windows (see vork.h and
// vork.exe --help). vork import is not part of it: the page makes VORK files from photos.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "platform/windows/preview_window.h"
#include "platform/windows/windows_host.h"
#include "vork/vork.h"

namespace {

// show refuses a picture it cannot show, so it has no hint for the wait.
constexpr PreviewWords VorkWords = {"vork", "Enter or Escape: close", nullptr, nullptr};

constexpr const char* WindowsHelp =
    "\nOn Windows, vork.exe has no import command: open munk.html, the page that comes\n"
    "with it, in a web browser and drop the photo there to make a VORK file of it.\n";
constexpr const char* NoImport =
    "vork: import is not part of vork.exe; open munk.html in a web browser and drop the "
    "photo there\n";

}  // namespace

// wmain: the arguments in UTF-16, as the command line holds them (-municode).
int wmain(int argc, wchar_t** wide) {
    WinStart(argc, wide);
    // vork's command line in UTF-8, as the platform keeps it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("vork"));
    for (uint16_t i = 1; i <= SysArgumentCount(); ++i) {
        argv.push_back(const_cast<char*>(SysArgument(i)));
    }
    argv.push_back(nullptr);
    const int count = int(argv.size() - 1);
    if (ImportWordOf(count, argv.data()) != 0) {
        std::fputs(NoImport, stderr);
        return ExitUsage;
    }
    SetPreviewWords(VorkWords);
    Options options;
    if (!ParseCommandLine(count, argv.data(), options)) return ExitUsage;
    if (options.Help) {
        WriteHelp(options);
        if (options.HelpText == nullptr) std::fputs(WindowsHelp, stdout);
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
            // A picture on standard output goes as it is, not as text with CR LF line ends.
            if (options.Out == "-") _setmode(_fileno(stdout), _O_BINARY);
            return RunExport(options);
    }
    return ExitUsage;
}
