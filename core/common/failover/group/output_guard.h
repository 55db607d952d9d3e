// The last check before a group's output: no datagram goes out twice, nor after one that follows it in the stream.
// Whatever the levels and their members do, such a copy is dropped here and counted.
//
// A copy is known by any of these: its marks place it at or behind the last classified packet sent, and it does not
// follow a jump back of the clock (see stream_position.h); its member delivered it before a packet of that member that
// has gone out; or it has the bytes of a datagram sent, which reached the fastest member at about the same time,
// unless the marks of both place them apart (a stream may carry the same bytes twice, as in filler data, but not
// within a few datagrams). Black-box packets and stuffing always pass.
// Used on the group's thread only.
#pragma once

#include <array>
#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failover/packets/stream_position.h"

namespace ulvo {

class output_guard {
 public:
  explicit output_guard(std::int64_t max_bitrate) : copy_window_ms_(copy_window_ms(max_bitrate)) {}

  // False for a copy that must not go out.
  bool admit(const saved_buffer& record);

 private:
  // The member's buffer is held rather than a copy made: copying every datagram sent reads all its bytes, which the
  // group's thread otherwise never does, and cost that thread more than anything else the guard does. The buffers
  // held keep as many of a member's pool from being taken again.
  struct sent_datagram {
    buffer_ptr datagram;
    placed_arrival place;
    std::uint64_t glance = 0;  // A few of its bytes, which copies share (see output_guard.cpp).
  };

  bool lies_behind_sent(const saved_buffer& record) const;
  // `glance` is glance_at the record's datagram.
  bool repeats_recent(const saved_buffer& record, std::uint64_t glance) const;
  void note(const saved_buffer& record, std::uint64_t glance);

  // More than the datagrams that a stitched streak may hold at 20 Mbit/s.
  static constexpr std::size_t remembered_datagrams = 64;
  // How many of the recent datagrams have a glance that falls on each slot: where none does, no recent datagram can
  // be a copy, which spares the search for nearly every datagram sent. A kilobyte, which stays in the cache.
  static constexpr int glance_slot_bits = 10;
  static std::size_t glance_slot(std::uint64_t glance) {
    return static_cast<std::size_t>((glance * 0x9E37'79B9'7F4A'7C15U) >> (64 - glance_slot_bits));
  }

  const std::int64_t copy_window_ms_;
  std::optional<stream_position> last_;
  // The last packet of each member that went out, by the member's component id, which the group keeps.
  std::vector<std::pair<const std::string*, std::uint64_t>> last_order_;
  boost::circular_buffer<sent_datagram> recent_{remembered_datagrams};
  std::size_t recent_unplaced_ = 0;
  static_assert(remembered_datagrams <= UINT8_MAX);
  std::array<std::uint8_t, std::size_t{1} << glance_slot_bits> glances_in_slot_{};
  std::uint64_t dropped_ = 0;
};

}  // namespace ulvo
