// vork-import: vork import as a program of its own, the only one of vork's that loads the
// picture libraries. vork executes it with vork's own command line, so that argv holds the
// options before the command too, and the word "import" among them.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/host/host.h"
#include "vork/import.h"
#include "vork/vork.h"

int main(int argc, char** argv) {
    // A standard descriptor that is closed would be taken by the first file opened. One
    // opened for reading stands in for it, so that a write to it still fails.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDONLY) != fd) return ExitRefused;
    }
    // The host platform's start: the break handling that the password prompt and the
    // workers' core use.
    HostStart(argc, argv);
    const int command = ImportWordOf(argc, argv);
    if (command == 0) {
        Complain("import", "this program runs as vork import");
        return ExitUsage;
    }
    // import reads its command line on its own, the options before the command included.
    std::vector<char*> words = {argv[command]};
    for (int k = 1; k < argc; ++k) {
        if (k != command) words.push_back(argv[k]);
    }
    ImportOptions importOptions;
    if (!ParseImportCommandLine(int(words.size()), words.data(), importOptions)) return ExitUsage;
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
