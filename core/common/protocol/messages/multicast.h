// The messages that move a receiver onto multicast reception of its stream and off it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/messages/address_blocks.h"
#include "protocol/messages/message_header.h"

namespace ulvo {

// The older form, for any source. read_whole gives nothing for one that is too short for its port.
struct config_multicast_msg {
  static constexpr std::size_t host_width = 64;

  message_header header{message_id::V2_CONFIG_MULTICAST};
  std::string host;
  std::uint16_t port = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.disregard_length();
    io.fixed_text(self.host, host_width);
    io.fields(self.port);
  }
};

struct config_multicast_new_msg {
  message_header header{message_id::V2_CONFIG_MULTICAST_NEW};
  address_record address;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.address);
  }
};

// Servers are used to this 12-byte message saying 16 in its length field, so it does without a message_header.
struct stop_multicast_msg {
  static constexpr std::uint32_t claimed_length = 16;

  static void layout(auto& io, auto& /*self*/) {
    io.constant(protocol_magic);
    io.constant(claimed_length);
    io.constant(message_id::V2_STOP_MULTICAST);
  }
};

}  // namespace ulvo
