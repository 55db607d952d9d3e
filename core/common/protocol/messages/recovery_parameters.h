// The two blocks with which peers negotiate latency and forward error correction.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "foundation/fec_settings.h"
#include "wire/packet_type.h"

namespace ulvo {

// Messages name a kind of FEC by the payload type of its packets. Older peers know only the 8-bit code.
inline constexpr auto fec_type_16bit = static_cast<std::uint8_t>(packet_type::fec_16bit);
inline constexpr auto fec_type_8bit = static_cast<std::uint8_t>(packet_type::fec_8bit);

// Enabled unless the overhead is 0.
constexpr fec_settings fec_with_overhead(std::uint32_t percent, std::uint8_t type) {
  return {.enable = percent > 0, .overhead_percent = percent, .type = type};
}

template <class Settings>
requires std::same_as<std::remove_const_t<Settings>, fec_settings>
void layout(auto& io, Settings& self) {
  bool always_set = true;
  io.block({.shortest = 9});
  io.flags(self.enable);
  io.fields(self.overhead_percent, self.block_ms);
  io.flags(self.adaptive, always_set);
  io.fields(self.type);
}

struct param_block {
  static constexpr std::uint32_t default_interval_ms = 10;
  static constexpr std::int32_t not_set = -1;

  // The retransmission interval does not travel: its place on the wire always holds the default.
  std::uint32_t interval_ms = default_interval_ms;
  std::uint32_t latency_ms = 0;
  std::uint8_t fec_request = 0;  // Not 0: a pusher asks for FEC settings in the reply.
  std::int32_t first_qos_value = not_set;
  std::int32_t second_qos_value = not_set;
  std::int32_t fec_block_ms = not_set;

  static void layout(auto& io, auto& self) {
    io.block({.shortest = 9});
    io.constant(default_interval_ms);
    io.fields(self.latency_ms, self.fec_request, self.first_qos_value, self.second_qos_value, self.fec_block_ms);
  }
};

}  // namespace ulvo
