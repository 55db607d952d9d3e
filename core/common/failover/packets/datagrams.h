// Failover counts in datagrams of seven transport-stream packets, which may lie behind an RTP header.
#pragma once

#include <cstdint>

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

}  // namespace ulvo
