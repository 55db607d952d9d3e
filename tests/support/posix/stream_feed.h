// Feeds a transport stream to another program that takes its input from a UDP port.
#pragma once

#include <cstdint>
#include <thread>

#include "support/bytes.h"

namespace ulvo::testing {

// Whether some program has bound this port of 127.0.0.1.
bool is_udp_port_bound(std::uint16_t port);

// Sends datagrams of 1316 bytes to a loopback port at an even pace, on a thread of its own, and the whole stream as
// often as it is told.
class stream_feed {
 public:
  stream_feed(byte_vector stream, std::uint16_t port, std::uint64_t bitrate = 2'000'000, std::size_t passes = 1);

 private:
  std::jthread thread_;
};

}  // namespace ulvo::testing
