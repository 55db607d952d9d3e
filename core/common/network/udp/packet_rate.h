// Bounds on the packet rate that a sender announces, before anything is sized by it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ulvo {

// Stands in where the sender announces none.
inline constexpr std::int32_t default_packets_per_second = 2048;

constexpr std::int32_t clamp_packet_rate(std::int32_t packets_per_second, std::int32_t limit) {
  return packets_per_second == 0 ? default_packets_per_second : std::min(packets_per_second, limit);
}

constexpr std::int32_t clamp_to_32768(std::int32_t packets_per_second) {
  return clamp_packet_rate(packets_per_second, 32768);
}

constexpr std::int32_t clamp_to_1m(std::int32_t packets_per_second) {
  return clamp_packet_rate(packets_per_second, 1024 * 1024);
}

}  // namespace ulvo
