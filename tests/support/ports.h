// Loopback ports for peers that cannot be told to pick their own.
#pragma once

#include <cstdint>

namespace ulvo::testing {

// The first, always even, of eight consecutive ports that are free for UDP and TCP. They lie below the range that the
// system hands out by itself, and no other test process is given them while this one runs.
std::uint16_t free_ports();

}  // namespace ulvo::testing
