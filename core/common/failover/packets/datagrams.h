// Failover counts in datagrams of seven transport-stream packets, which may lie behind an RTP header.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/code_layout.h"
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

// Whether the datagram holds null packets alone.
inline bool is_stuffing(byte_view datagram) {
  return std::ranges::all_of(ts_packets(without_rtp_header(datagram)),
                             [](const std::uint8_t* packet) { return ts_get_pid(packet) == ts_null_pid; });
}

// Whether the packet starts a section: it begins a unit and carries a payload, and that is no unit of video or sound,
// which begins 00 00 01 where a section follows a pointer field.
inline bool starts_a_section(const std::uint8_t* packet) {
  if (!ts_get_payload_unit_start(packet) || !ts_has_payload(packet)) return false;
  const byte_view payload = ts_payload(packet);
  return payload.size() < 3 || payload[0] != 0x00 || payload[1] != 0x00 || payload[2] != 0x01;
}

// Of one shorter than eight bytes, which no transport stream sends: its bytes and its size.
ULVO_RARELY_RUN inline std::uint64_t glance_at_short(byte_view datagram) {
  std::uint64_t first = 0;
  if (!datagram.empty()) std::memcpy(&first, datagram.data(), datagram.size());
  return first ^ datagram.size();
}

// A few of a datagram's bytes, its first and last eight and its size, which copies share. Most datagrams that are not
// copies differ in them (a continuity counter or an RTP sequence number lies among the first), so comparing these
// first spares the whole comparison of datagrams that cannot be copies.
inline std::uint64_t glance_at(byte_view datagram) {
  constexpr std::size_t word = sizeof(std::uint64_t);
  if (datagram.size() < word) [[unlikely]]
    return glance_at_short(datagram);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::memcpy(&first, datagram.data(), word);
  std::memcpy(&last, datagram.data() + datagram.size() - word, word);
  return first ^ std::rotl(last, 32) ^ datagram.size();
}

// How many of the datagrams that a short history holds have a glance that falls on each of its 2^SlotBits slots,
// up to 255: where none does, no datagram held can be a copy, which spares the search. A byte a slot, which stays in
// the cache.
template <int SlotBits>
class glance_counts {
 public:
  void add(std::uint64_t glance) { ++counts_[slot(glance)]; }
  void remove(std::uint64_t glance) { --counts_[slot(glance)]; }
  bool may_hold(std::uint64_t glance) const { return counts_[slot(glance)] != 0; }
  void clear() { counts_.fill(0); }

 private:
  static std::size_t slot(std::uint64_t glance) {
    return static_cast<std::size_t>((glance * 0x9E37'79B9'7F4A'7C15U) >> (64 - SlotBits));
  }

  std::array<std::uint8_t, std::size_t{1} << SlotBits> counts_{};
};

}  // namespace ulvo
