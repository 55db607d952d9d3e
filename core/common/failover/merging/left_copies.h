// A member's own copies of filler data that stitching took from its queue without sending them from it, as another
// member's copy of each went out in its place. Filler data comes round byte for byte a few datagrams on, sooner than
// times tell a copy from the next round: a later packet of the member with the same bytes, whatever the member lost
// between, is that next round, and not the member's copy of what went out, which has left already.
// Used under the level's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_position.h"

namespace ulvo {

class left_copies {
 public:
  struct copy {
    std::uint64_t hash = 0;  // datagram_hash of its bytes.
    std::uint64_t arrival_order = 0;
    placed_arrival place;  // When it reached the fastest member.
  };

  // Once full, each one noted takes the oldest one's slot: only those near what was sent last can matter.
  void note(const saved_buffer& record, std::uint64_t hash, std::int64_t arrival_at_fastest_ms) {
    placed_arrival place = placed_arrival::of(record);
    place.arrival_ms = arrival_at_fastest_ms;
    copies_[next_] = {.hash = hash, .arrival_order = record.arrival_order, .place = place};
    next_ = (next_ + 1) % kept;
    if (size_ < kept) ++size_;
  }
  template <typename Predicate>
  bool any_of(Predicate is_it) const {
    for (std::size_t at = 0; at < size_; ++at) {
      if (is_it(copies_[at])) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kept = 8;
  std::array<copy, kept> copies_{};
  std::size_t next_ = 0;
  std::size_t size_ = 0;
};

}  // namespace ulvo
