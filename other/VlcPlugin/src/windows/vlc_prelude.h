// The player's headers expect its own build to have declared these before them.
#pragma once

#include <winsock2.h>

extern "C" int poll(struct pollfd* descriptors, unsigned count, int timeout_ms);
