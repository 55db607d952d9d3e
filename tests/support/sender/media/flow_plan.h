// What a set-up settled about the media of one connection.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "support/sender/crypto/stream_cipher.h"
#include "support/sender/media/stream_content.h"

namespace ulvo::testing::sending {

struct flow_plan {
  const stream_content* content = nullptr;
  std::uint32_t ssrc = 0;
  std::uint32_t latency_ms = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
  std::size_t payload_size = 0;
  std::uint8_t rendition_index = 0;
  bool download = false;
  cipher_key key{};
  octets key_wrapping_secret{};  ///< Set when the description carries the key.
  sender_fec fec{};
  bool wide_headers = false;
  bool wide_requests = false;  ///< The receiver counts a live stream in 20 bits.
  std::optional<std::uint64_t> first_pts{};

  bool on_demand() const { return content->settings().on_demand; }
};

}  // namespace ulvo::testing::sending
