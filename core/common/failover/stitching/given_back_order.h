// The order that a stitching told for what it gave back to the streaks' owners at a loss that every streak shared
// (see shared_losses.h). Stitched again when due, the streaks hold less of the stream around those datagrams, as the
// datagrams before them have gone out meanwhile, and may no longer tell their order: one streak's share would then be
// kept, and what the other had, which the first stitching would have sent in its place, lost. Used by the stitcher
// under the level's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failover/packets/saved_buffer.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

class given_back_order {
 public:
  // Notes, in the merged order, the datagrams that the streaks give back: those of each streak from `kept_lengths`
  // on, up to where it would have kept them. Null datagrams tell no place.
  void note(const sequence_alignment::merged_sequence& order, std::span<const taken_streaks::streak> streaks,
            std::span<const std::size_t> would_have_kept, std::span<const std::size_t> kept_lengths);
  // Whether the datagram that one member delivered lies before the one that another delivered, as the stitching that
  // gave both back told: nothing where it did not give back both.
  std::optional<bool> lies_before(const saved_buffer& earlier, const saved_buffer& later) const {
    if (given_back_.empty()) [[likely]]
      return std::nullopt;
    return lies_before_in_order(earlier, later);
  }
  // Whether the record is one that was given back, whether or not the order took it or another member's copy.
  bool holds(const saved_buffer& record) const {
    if (returned_.empty()) [[likely]]
      return false;
    return holds_in_order(record);
  }
  // Notes the record next in the order, after those noted since the last clear; where it holds null packets alone
  // or has no arrival order, it tells no place and is left out.
  void note_next(const saved_buffer& record);
  bool empty() const { return given_back_.empty(); }
  void clear() {
    given_back_.clear();
    returned_.clear();
  }

 private:
  struct held_datagram {
    const std::string* source;
    std::uint64_t arrival_order;
  };
  std::optional<bool> lies_before_in_order(const saved_buffer& earlier, const saved_buffer& later) const;
  std::optional<std::size_t> place_of(const saved_buffer& record) const;
  bool holds_in_order(const saved_buffer& record) const;

  std::vector<held_datagram> given_back_;  // In the merged order.
  std::vector<held_datagram> returned_;    // Every copy given back, null datagrams too, by streak.
};

}  // namespace ulvo
