// The blocks that tell a peer where to turn.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/recovery_parameters.h"

namespace ulvo {

// A multicast group.
struct address_record {
  std::string host;
  std::uint16_t port = 0;
  std::string source;  // For source-specific multicast; empty for any source.

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.host, self.port);
    if (io.extended()) io.fields(self.source);
  }
};

// The target of a redirect.
struct endpoint_info {
  std::string host;
  std::uint16_t port = 0;  // 0 keeps the port in use.

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.host, self.port);
  }
};

// The peer-to-peer path that follows an accepting push reply.
struct accept_info {
  std::uint16_t port = 0;
  std::string host;
  std::uint32_t ssrc = 0;
  std::uint32_t value = 0;
  bool fec = false;
  std::uint8_t fec_type = 0;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.port, self.host, self.ssrc, self.value);
    io.flags(self.fec);
    if (self.fec) io.assume(self.fec_type, fec_type_8bit);
    if (io.extended()) io.fields(self.fec_type);
  }
};

}  // namespace ulvo
