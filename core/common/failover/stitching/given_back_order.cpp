/*
 * Turns one stitching's outcome into two lists and answers later questions from them by linear
 * search. An entry is known by its source pointer, not the text behind it, together with its
 * arrival order; an order of zero identifies nothing and enters neither list. A datagram's place
 * is its index in the ordered list, so `note`, which starts both lists afresh, has to come before
 * any `note_next` that extends them.
 */
#include "failover/stitching/given_back_order.h"

#include <algorithm>

#include "failover/packets/datagrams.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {

void given_back_order::note(const sequence_alignment::merged_sequence& order,
                            std::span<const taken_streaks::streak> streaks,
                            std::span<const std::size_t> would_have_kept, std::span<const std::size_t> kept_lengths) {
  clear();
  for (const auto [sequence, index] : order) {
    // With 3 kept and 5 that would have been kept, indexes 3 and 4 pass; where the two lengths are
    // equal, none does.
    if (index < kept_lengths[sequence] || index >= would_have_kept[sequence]) continue;
    const saved_buffer_with_hash& packet = streaks[sequence].packets[index];
    if (is_null(packet) || packet.record.arrival_order == 0) continue;
    given_back_.push_back({.source = packet.record.source, .arrival_order = packet.record.arrival_order});
  }
  // Walks the streaks rather than the merged order, so that a copy which that order left out is
  // still found by `holds`, though it has no place.
  for (std::size_t sequence = 0; sequence < streaks.size(); ++sequence) {
    for (std::size_t index = kept_lengths[sequence]; index < would_have_kept[sequence]; ++index) {
      const saved_buffer& record = streaks[sequence].packets[index].record;
      if (record.arrival_order != 0)
        returned_.push_back({.source = record.source, .arrival_order = record.arrival_order});
    }
  }
}

void given_back_order::note_next(const saved_buffer& record) {
  if (record.arrival_order == 0) return;
  // Comes before the test for stuffing, so that a null datagram is held too.
  returned_.push_back({.source = record.source, .arrival_order = record.arrival_order});
  if (is_stuffing(record.content().bytes())) return;
  given_back_.push_back({.source = record.source, .arrival_order = record.arrival_order});
}

bool given_back_order::holds_in_order(const saved_buffer& record) const {
  return std::ranges::any_of(returned_, [&](const held_datagram& each) {
    return each.source == record.source && each.arrival_order == record.arrival_order;
  });
}

std::optional<std::size_t> given_back_order::place_of(const saved_buffer& record) const {
  const auto found = std::ranges::find_if(given_back_, [&](const held_datagram& each) {
    return each.source == record.source && each.arrival_order == record.arrival_order;
  });
  if (found == given_back_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - given_back_.begin());
}

std::optional<bool> given_back_order::lies_before_in_order(const saved_buffer& earlier,
                                                           const saved_buffer& later) const {
  if (earlier.source == later.source || earlier.arrival_order == 0 || later.arrival_order == 0) return std::nullopt;
  const std::optional<std::size_t> first = place_of(earlier);
  if (!first) return std::nullopt;
  const std::optional<std::size_t> second = place_of(later);
  if (!second) return std::nullopt;
  // The sources differ, so the two places cannot be equal: 2 against 5 gives true, 5 against 2
  // false.
  return *first < *second;
}

}  // namespace ulvo
