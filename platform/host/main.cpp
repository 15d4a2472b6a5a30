// munk's entry on the host: start the platform, then the run, which ends the process itself.
#include "driver/munk.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
    HostStart(argc, argv);
    RunMunk();
}
