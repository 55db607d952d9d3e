// The encrypted form of a control message: a counter in the clear, then a check marker and the message.
#pragma once

#include <cstdint>
#include <optional>

#include "support/sender/crypto/stream_cipher.h"

namespace ulvo::testing::sending {

class control_cipher {
 public:
  explicit control_cipher(const cipher_key& key) : cipher_(key) {}

  octets seal(octet_view message);

  /// Empty when the key is wrong.
  std::optional<octets> open(octet_view sealed);

 private:
  stream_cipher cipher_;
  std::uint64_t counter_ = 0x80'00'00'00'00;  // Far from the receiver's, which starts at 0 with the same key.
};

}  // namespace ulvo::testing::sending
