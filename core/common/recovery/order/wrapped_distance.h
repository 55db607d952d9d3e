// Comparing counters that wrap: sequence numbers, FEC block numbers and timestamps.
#pragma once

#include <cstdint>

namespace ulvo {

// The signed distance from b to a on a counter of `bits` bits; positive when a comes after b.
constexpr int32_t wrapped_distance(uint32_t a, uint32_t b, int bits) {
  const int unused_bits = 32 - bits;
  return static_cast<int32_t>((a - b) << unused_bits) >> unused_bits;
}

constexpr int32_t distance16(uint32_t a, uint32_t b) { return wrapped_distance(a, b, 16); }

// For packet stamps and stream times, which are 31 bits of the sender's 90 kHz clock.
constexpr int32_t stamp_distance(uint32_t a, uint32_t b) { return wrapped_distance(a, b, 31); }

}  // namespace ulvo
