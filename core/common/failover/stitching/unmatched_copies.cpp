/*
 * Walks the merged order from front to back for a datagram that stands in it twice, from two
 * streaks. What the later copy's streak holds between the two goes in front of the earlier copy,
 * and the later copy is erased. Only the order changes: streaks and fingerprints are read side by
 * side, so sequences[s][i] must belong to packet i of streak s.
 */
#include "failover/stitching/unmatched_copies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_position.h"

namespace ulvo {
namespace {

// Whether the sequence holds the fingerprint before `index`.
bool holds_before(const sequence_alignment::sequence& sequence, std::size_t index, std::uint64_t fingerprint) {
  const auto end = sequence.begin() + static_cast<std::ptrdiff_t>(index);
  return std::find(sequence.begin(), end, fingerprint) != end;
}

}  // namespace

void mend_unmatched_copies(sequence_alignment::merged_sequence& order,
                           const std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken) {
  const auto record = [&](sequence_and_index element) -> const saved_buffer& {
    return taken.streaks()[element.sequence].packets[element.index].record;
  };
  const auto fingerprint = [&](sequence_and_index element) { return sequences[element.sequence][element.index]; };
  // With streaks P Q and P Q P of filler data, Q follows the first streak's P but precedes the
  // second's last P: those two are a round apart.
  const auto orders_part = [&](sequence_and_index earlier, sequence_and_index later) {
    if (!is_filler_data(record(later).raw_data.bytes())) return false;
    const sequence_alignment::sequence& before_later = sequences[later.sequence];
    const sequence_alignment::sequence& after_earlier = sequences[earlier.sequence];
    return std::any_of(before_later.begin(), before_later.begin() + static_cast<std::ptrdiff_t>(later.index),
                       [&](std::uint64_t hash) {
                         // Null datagrams tell no place, so one found on both sides proves no
                         // order.
                         return hash != null_datagram_hash() &&
                                std::find(after_earlier.begin() + static_cast<std::ptrdiff_t>(earlier.index) + 1,
                                          after_earlier.end(), hash) != after_earlier.end();
                       });
  };
  for (std::size_t later = 1; later < order.size(); ++later) {
    const sequence_and_index copy = order[later];
    if (fingerprint(copy) == null_datagram_hash()) continue;
    const auto earlier = std::find_if(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(later), [&](sequence_and_index element) {
          return element.sequence != copy.sequence && fingerprint(element) == fingerprint(copy) &&
                 may_be_copies(placed_arrival::of(record(element)), placed_arrival::of(record(copy)),
                               copy_arrival_spread_ms) &&
                 !orders_part(element, copy);
        });
    if (earlier == order.begin() + static_cast<std::ptrdiff_t>(later)) continue;
    if (holds_before(sequences[copy.sequence], copy.index, fingerprint(copy))) continue;
    const auto copy_at = order.begin() + static_cast<std::ptrdiff_t>(later);
    // Streaks D E and F D, merged as D E F D, become F D E here: each streak keeps its own order,
    // and `moved` is the earlier D.
    const auto moved = std::stable_partition(
        earlier, copy_at, [&](sequence_and_index element) { return element.sequence == copy.sequence; });
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(later));
    // Goes on right behind the earlier copy, weighing again what now follows it. Each step back
    // has cost the order an element, so the walk ends.
    later = static_cast<std::size_t>(moved - order.begin());
  }
}

}  // namespace ulvo
