// Byte access to the 64 KiB window of the emulated card, which Windows shares with the host
// build: the window is a pointer into the card's memory.
#pragma once

#include "platform/card/window_access.h"
