// The last check before a group's output: no datagram goes out twice, nor after one that follows it in the stream.
// Whatever the levels and their members do, such a copy is dropped here and counted.
//
// A copy is known by any of these: its marks place it at or behind the last classified packet sent, and it does not
// follow a jump back of the clock (see stream_position.h); its member delivered it before a packet of that member that
// has gone out; or it has the bytes of a datagram sent, which reached the fastest member at about the same time, unless
// their marks place them apart (a stream may carry the same bytes twice, in filler data, but not within a few
// datagrams: a mark that stitching gave may lie that far from the copy's own). Black-box packets and stuffing always
// pass. Used on the group's thread only.
#pragma once

#include <tsl/robin_map.h>

#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "failover/packets/stream_position.h"

namespace ulvo {

class output_guard {
 public:
  explicit output_guard(std::int64_t max_bitrate) : copy_window_ms_(copy_window_ms(max_bitrate)) {}

  // False for a copy that must not go out.
  bool admit(const saved_buffer& record);

 private:
  struct sent_datagram {
    buffer_ptr datagram;
    std::uint64_t key = 0;
    placed_arrival place;
  };

  bool lies_behind_sent(const saved_buffer& record) const;
  bool repeats_recent(const saved_buffer& record, std::uint64_t key) const;
  void note(const saved_buffer& record, std::uint64_t key);

  // More than a member's queue holds in the time within which copies arrive.
  static constexpr std::size_t remembered_datagrams = 256;

  const std::int64_t copy_window_ms_;
  std::optional<stream_position> last_;
  // By the member's component id, which the group keeps.
  tsl::robin_map<const std::string*, std::uint64_t> last_order_;
  boost::circular_buffer<sent_datagram> recent_{remembered_datagrams};
  tsl::robin_map<std::uint64_t, std::uint32_t> recent_keys_;
  std::uint64_t dropped_ = 0;
};

}  // namespace ulvo
