// V2_KEY_EXCHANGE: the Diffie-Hellman exchange that gives a client the key for encrypted control packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/message_header.h"
#include "protocol/messages/version_info.h"

namespace ulvo {

struct key_exchange_msg {
  message_header header{message_id::V2_KEY_EXCHANGE};
  std::vector<std::uint8_t> public_key;
  version_info version = version_info::current();

  static void layout(auto& io, auto& self) {
    io.forget(self.version);
    io.header(self.header);
    io.fields(self.public_key, self.version);
  }
};

struct key_exchange_reply {
  reply_header header{message_id::V2_KEY_EXCHANGE};
  std::vector<std::uint8_t> public_key;
  std::vector<std::uint8_t> wrapped_key;  // The control key, encrypted with the SHA-256 of the shared secret.
  std::string brand{this_brand};
  version_info version = version_info::current();

  static void layout(auto& io, auto& self) {
    io.forget(self.brand, self.version);
    io.header(self.header);
    io.fields(self.public_key, self.wrapped_key, self.brand, self.version);
  }
};

}  // namespace ulvo
