/*
 * Puts break handling and the preview's words in place before the conversion runs.
 */
#include "driver/munk.h"
#include "platform/host/host.h"
#include "platform/host/preview.h"

namespace {

constexpr PreviewWords MunkWords = {"munk", "Enter: convert · Ctrl-C: cancel",
                                    "press Enter to convert ", ", Ctrl-C to cancel"};

}  // namespace

int main(int argc, char** argv) {
    HostStart(argc, argv);
    SetPreviewWords(MunkWords);
    // Should this return, reaching main's end gives exit status 0.
    RunMunk();
}
