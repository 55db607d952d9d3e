// The last check before a group's output: no datagram goes out twice, nor after one that follows it in the stream.
// Whatever the levels and their members do, such a copy is dropped here and counted.
//
// Classified packets are placed by their marks (see stream_position.h), and one that lies behind the last one sent
// passes only where it follows a jump back of the clock. A packet that some datagram sent without a mark repeats,
// byte for byte and at about the same time, does not pass either; nor does an unmarked one that repeats any datagram
// sent at about the same time. Black-box packets and stuffing always pass. Used on the group's thread only.
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <optional>

#include "failover/packets/stream_position.h"

namespace ulvo {

class output_guard {
 public:
  // False for a copy that must not go out.
  bool admit(const saved_buffer& record);

 private:
  struct sent_datagram {
    buffer_ptr datagram;
    std::int64_t arrival_ms = 0;
    bool marked = false;
  };

  bool lies_behind_sent(const saved_buffer& record) const;
  bool repeats_recent(const saved_buffer& record) const;
  void note(const saved_buffer& record);

  // More than the datagrams that a stitched streak may hold.
  static constexpr std::size_t remembered_datagrams = 128;

  std::optional<stream_position> last_;
  boost::circular_buffer<sent_datagram> recent_{remembered_datagrams};
  std::size_t recent_unmarked_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace ulvo
