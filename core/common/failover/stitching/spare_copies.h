// Another member's copy of a datagram in the stitched queue, kept aside to go out in its place where the one taken
// drops. Used under the level's lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "failover/packets/saved_buffer.h"
#include "failover/stitching/sequence_alignment.h"

namespace ulvo {

class taken_streaks;

// Of a datagram that the merged order takes from a streak whose member held it, as where its thread stalled and it
// handed over its backlog at once, another streak's copy that its member did not hold, where that streak holds the
// bytes once within what it gives up and the order matched the two. So too of bytes that come round with the filler,
// where nothing of their own streak tells their place, as where their member lost what lay on both sides of them,
// and the copy lies between datagrams of its own streak: the one taken may be another datagram's, handed over again
// in a loss of its member, which the last check drops.
std::optional<sequence_and_index> spare_copy_of(sequence_and_index element, std::span<const sequence_and_index> order,
                                                std::span<const sequence_alignment::sequence> sequences,
                                                taken_streaks& taken, std::span<const std::size_t> kept_lengths);

// The held member may lie far behind the output, where the last check cannot place its copy until a datagram of its
// own shows its place again, and drops it; the other member had the datagram in its time. So may a copy of bytes that
// come round, which nothing of its own streak placed, be another datagram's, which the last check drops. The other
// copy is kept aside, to go out in place of the one taken where that one drops.
class spare_copies {
 public:
  // Takes the copies that spare_copy_of found out of their streaks: each pairs the place in `merged` of a datagram with
  // the element of its copy.
  void keep(std::span<const std::pair<std::size_t, sequence_and_index>> found, taken_streaks& taken,
            std::span<const saved_buffer_with_hash> merged);

  // Whether a copy of the queue's datagram of that member and arrival order is kept aside; asked of every datagram
  // that goes out from the queue.
  bool has(const std::string* source, std::uint64_t arrival_order) const;
  // Takes that copy out, where there is one.
  std::optional<saved_buffer> take(const std::string* source, std::uint64_t arrival_order);
  void clear() { spares_.clear(); }

 private:
  // The queue's datagram, by its member and arrival order there, and the copy kept of it.
  struct spare_copy {
    const std::string* source = nullptr;
    std::uint64_t arrival_order = 0;
    saved_buffer copy;
  };
  // What has and take look for: the spare of the queue's datagram of that member and arrival order.
  static auto spare_of(const std::string* source, std::uint64_t arrival_order) {
    return [source, arrival_order](const spare_copy& spare) {
      return spare.source == source && spare.arrival_order == arrival_order;
    };
  }

  std::vector<spare_copy> spares_;
};

inline bool spare_copies::has(const std::string* source, std::uint64_t arrival_order) const {
  if (spares_.empty()) [[likely]]
    return false;
  return std::ranges::any_of(spares_, spare_of(source, arrival_order));
}

}  // namespace ulvo
