// A datagram on its way through a UDP/RTP source, and the times that go with a packet to the output.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "network/udp/network_handler.h"

namespace ulvo {

struct input_datagram {
  buffer_ptr buffer;
  udp_endpoint sender;
  udp_endpoint origin;                         // The sender outside any tunnel.
  std::optional<std::uint32_t> arrival_90khz;  // If the network stamped it.
  std::int64_t arrival_ms = 0;                 // now_ms.
};

// All in 90 kHz ticks; see `delivery`.
struct packet_times {
  std::optional<std::uint32_t> packet_time;  // The time of delivery stands in for it.
  std::optional<std::int64_t> increasing_send_time;
  std::optional<std::int64_t> max_send_time;
};

}  // namespace ulvo
