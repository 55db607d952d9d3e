// How a listener hands on the control requests of peers that have no channel yet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "network/udp/network_handler.h"

namespace ulvo {

class UDPNetwork;

struct acceptor_request {
  buffer_ptr packet;  // From its packet header on, and decrypted.
  udp_endpoint sender;
  std::uint32_t socket_index = 0;
  bool encrypted = false;
  // The key for the peer's channel, when control packets to this listener are encrypted.
  std::vector<std::uint8_t> control_key{};
};

struct acceptor_reply {
  buffer_ptr buffer{};       // As write_packet leaves it.
  bool short_cache = false;  // Answer repetitions with it for 150 ms, not 3 s.
};

class acceptors_interface_handler {
 public:
  virtual ~acceptors_interface_handler() = default;

  // Called on the listener's worker thread, with an empty buffer in `reply`. True sends what was written there;
  // false has the request answered as not supported.
  virtual bool on_udp_message(const acceptor_request& request, const std::shared_ptr<UDPNetwork>& network,
                              acceptor_reply& reply) = 0;
};

}  // namespace ulvo
