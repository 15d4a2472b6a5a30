#include "driver/munk.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
    HostStart(argc, argv);
    RunMunk();
}
