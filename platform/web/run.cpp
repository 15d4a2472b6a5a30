// The page's entries into the module: memory for what it hands over, and the run of munk.
#include <cstdlib>

#include "driver/munk.h"
#include "platform/web/web.h"

extern "C" __attribute__((export_name("WebAllocate"))) void* WebAllocate(uint32_t bytes) {
    return malloc(bytes);
}

// One run of munk with the arguments, files and keys the page gave; it ends in the page's
// End or EndAtWait, never by returning.
extern "C" __attribute__((export_name("WebRunMunk"))) void WebRunMunk() { RunMunk(); }
