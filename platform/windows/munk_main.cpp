// munk.exe's entry: start the platform, then the run, which ends the process itself.
#include "driver/munk.h"
#include "platform/windows/preview_window.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr PreviewWords MunkWords = {"munk", "Enter: convert · Ctrl-C: cancel",
                                    "press Enter to convert ", ", Ctrl-C to cancel"};

}  // namespace

// wmain: the arguments in UTF-16, as the command line holds them (-municode).
int wmain(int argc, wchar_t** argv) {
    WinStart(argc, argv);
    SetPreviewWords(MunkWords);
    RunMunk();
}
