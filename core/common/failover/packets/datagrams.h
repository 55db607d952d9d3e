// Failover counts in datagrams of seven transport-stream packets, which may lie behind an RTP header.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "foundation/time/clock.h"
#include "ts/packet/ts_header.h"
#include "wire/rtp_header.h"

namespace ulvo {

inline constexpr std::int64_t datagram_bytes = ts_datagram_size;
inline constexpr std::int64_t datagram_bits = datagram_bytes * 8;
// For one queue: ten seconds at a gigabit. It keeps absurd settings from asking for more memory than there is.
inline constexpr std::int64_t max_queued_datagrams = 1'000'000;

// How many whole datagrams pass in that time.
constexpr std::int64_t datagrams_in(std::int64_t duration_ms, std::int64_t bitrate) {
  return bitrate * duration_ms / (datagram_bits * ms_per_second);
}

inline byte_view without_rtp_header(byte_view datagram) { return datagram.subspan(rtp_ts_payload_offset(datagram)); }

// A few of a datagram's bytes, its first and last eight and its size, which copies share. Most datagrams that are not
// copies differ in them (a continuity counter or an RTP sequence number lies among the first), so comparing these
// first spares the whole comparison of datagrams that cannot be copies.
inline std::uint64_t glance_at(byte_view datagram) {
  constexpr std::size_t word = sizeof(std::uint64_t);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (datagram.size() >= word) {
    std::memcpy(&first, datagram.data(), word);
    std::memcpy(&last, datagram.data() + datagram.size() - word, word);
  } else if (!datagram.empty()) {
    std::memcpy(&first, datagram.data(), datagram.size());
  }
  return first ^ std::rotl(last, 32) ^ datagram.size();
}

}  // namespace ulvo
