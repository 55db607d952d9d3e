// Loopback ports for peers that cannot be told to pick their own.
#pragma once

#include <cstdint>

namespace ulvo::testing {

// The first, always even, of eight consecutive ports that are free for UDP and TCP. They lie below the range that the
// system hands out by itself, and no other test process is given them while they are held: until the end of the test
// that asked for them, or of the process when no test was running. Throws, saying why, when no block comes free
// within half a minute.
std::uint16_t free_ports();

}  // namespace ulvo::testing
