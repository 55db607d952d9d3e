/*
 * Finds, for a datagram that the merged order took, a copy in another streak, and stores it under
 * the taken one's identity. The search only reads the streaks, while keep moves the chosen records
 * out of them, so a streak's record is spent once kept. Entries go by the source and arrival order
 * found in `merged`, which must therefore be filled before keep runs.
 */
#include "failover/stitching/spare_copies.h"

#include "failover/packets/datagram_hash.h"
#include "failover/stitching/recurring_filler.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

std::optional<sequence_and_index> spare_copy_of(sequence_and_index element, std::span<const sequence_and_index> order,
                                                std::span<const sequence_alignment::sequence> sequences,
                                                taken_streaks& taken, std::span<const std::size_t> kept_lengths) {
  const std::uint64_t hash = sequences[element.sequence][element.index];
  const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[element.sequence].packets;
  // Null datagrams share one hash, so a match would not tell which of them it is.
  if (hash == null_datagram_hash()) return std::nullopt;
  const bool held = packets[element.index].record.held_ms != 0;
  const bool unplaced = !held && sides_told(packets, element.index) == 0 &&
                        carries_only_filler(packets[element.index].record.raw_data.bytes());
  if (!held && !unplaced) return std::nullopt;
  for (std::size_t streak = 0; streak < sequences.size(); ++streak) {
    if (streak == element.sequence) continue;
    const auto kept = sequences[streak].begin() + static_cast<std::ptrdiff_t>(kept_lengths[streak]);
    const auto copy = std::find(sequences[streak].begin(), kept, hash);
    // Bytes that recur within the kept part are ambiguous: of hashes A B A, a kept length of 3
    // rules A out, while 2 leaves one match. Testing for `kept` first also keeps `copy + 1` within
    // range.
    if (copy == kept || std::find(copy + 1, kept, hash) != kept) continue;
    const auto index = static_cast<std::size_t>(copy - sequences[streak].begin());
    const sequence_and_index matched{static_cast<std::uint16_t>(streak), static_cast<std::uint16_t>(index)};
    const std::vector<saved_buffer_with_hash>& theirs = taken.streaks()[streak].packets;
    // A held datagram needs only an unheld copy; an unplaced one needs a copy placed from both
    // sides.
    const bool fits = held ? theirs[index].record.held_ms == 0 : sides_told(theirs, index) == 2;
    // A copy that the order lists itself goes out in its own place, so it cannot be spare.
    if (fits && std::ranges::find(order, matched) == order.end()) return matched;
  }
  return std::nullopt;
}

void spare_copies::keep(std::span<const std::pair<std::size_t, sequence_and_index>> found, taken_streaks& taken,
                        std::span<const saved_buffer_with_hash> merged) {
  for (const auto& [at, spare] : found) {
    const saved_buffer& kept = merged[at].record;
    spares_.push_back({.source = kept.source,
                       .arrival_order = kept.arrival_order,
                       .copy = std::move(taken.streaks()[spare.sequence].packets[spare.index].record)});
  }
}

std::optional<saved_buffer> spare_copies::take(const std::string* source, std::uint64_t arrival_order) {
  const auto spare = std::ranges::find_if(spares_, spare_of(source, arrival_order));
  if (spare == spares_.end()) return std::nullopt;
  // Moved out before the erase, which destroys or overwrites the entry.
  std::optional<saved_buffer> copy(std::move(spare->copy));
  spares_.erase(spare);
  return copy;
}

}  // namespace ulvo
