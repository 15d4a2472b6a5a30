// vork --version, and vork import --version: the one version line of both programs.
#include <cstdio>

#include "vork/vork.h"

void WriteVersion() { std::printf("vork (munk) %s\n", MUNK_VERSION); }
