// What every control message starts with, right behind the packet header. Each header is also a message of its
// own: a request without a body, and a reply that carries only its status.
#pragma once

#include <cstdint>

#include "protocol/messages/message_id.h"
#include "protocol/messages/protocol_status.h"
#include "protocol/messages/version_info.h"

namespace ulvo {

inline constexpr std::uint32_t protocol_magic = 0xBF4A111E;

// Never sent, but a listener takes requests that start with it.
inline constexpr std::uint32_t alternative_protocol_magic = 0xBF4A111F;

struct message_header {
  message_id id = message_id::none;
  std::uint16_t sender_build = this_build;
  std::uint32_t magic = protocol_magic;
  std::uint32_t length = 0;  // As received; the writer works it out.

  static void layout(auto& io, auto& self) {
    io.assume(self.sender_build, std::uint16_t{0});
    io.fields(self.magic);
    io.message_length(self.length);
    io.fields(self.id);
    if (carries_sender_build(self.id)) io.fields(self.sender_build);
  }
};

struct reply_header {
  message_id id = message_id::none;
  protocol_status status = protocol_status::PROTOCOL_OK;
  std::uint32_t magic = protocol_magic;
  std::uint32_t length = 0;  // As received; the writer works it out.

  static void layout(auto& io, auto& self) {
    io.fields(self.magic);
    io.message_length(self.length);
    io.fields(self.id, self.status);
  }
};

}  // namespace ulvo
