#include "failover/stitching/shared_losses.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "failover/stitching/streak_places.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

using streak = taken_streaks::streak;

// A member that takes part in the round but holds nothing yet, so that no streak is its.
bool one_holds_nothing_yet(const level_round& round) {
  return std::ranges::any_of(round.candidates, [](const auto& entry) {
    return entry.second.role != candidate_role::set_aside && entry.second.current() == nullptr;
  });
}

// Whether a streak holds both datagrams over a loss of its own, with only null datagrams between, and none holds them
// as neighbours or with another of its own between.
bool lost_by_all_between(sequence_and_index earlier, sequence_and_index later,
                         std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken) {
  const std::uint64_t earlier_hash = sequences[earlier.sequence][earlier.index];
  const std::uint64_t later_hash = sequences[later.sequence][later.index];
  bool lost = false;
  for (std::size_t each = 0; each < sequences.size(); ++each) {
    const sequence_alignment::sequence& hashes = sequences[each];
    const auto first = std::ranges::find(hashes, earlier_hash);
    const auto second = std::ranges::find(hashes, later_hash);
    if (first == hashes.end() || second == hashes.end()) continue;
    if (next_to(taken.streaks()[each].packets, static_cast<std::size_t>(first - hashes.begin()),
                static_cast<std::size_t>(second - hashes.begin()))
            .has_value())
      return false;
    lost = true;
  }
  return lost;
}

// The position in the order of the first datagram kept that follows a loss that every streak shares and is not due.
std::optional<std::size_t> first_after_shared_loss(const sequence_alignment::merged_sequence& order, std::size_t from,
                                                   std::span<const sequence_alignment::sequence> sequences,
                                                   taken_streaks& taken, std::span<const std::size_t> kept_lengths) {
  std::optional<sequence_and_index> previous;
  for (std::size_t at = from; at < order.size(); ++at) {
    const sequence_and_index element = order[at];
    if (element.index >= kept_lengths[element.sequence]) continue;
    const streak& owner = taken.streaks()[element.sequence];
    const saved_buffer_with_hash& packet = owner.packets[element.index];
    if (is_null(packet)) continue;
    if (previous && lost_by_all_between(*previous, element, sequences, taken) && !taken.is_due(owner, packet.record))
      return at;
    previous = element;
  }
  return std::nullopt;
}

}  // namespace

void keep_before_shared_loss(const sequence_alignment::merged_sequence& order, std::size_t from,
                             std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                             const level_round& round, std::vector<std::size_t>& kept_lengths) {
  if (taken.streaks().size() < 2 || !one_holds_nothing_yet(round)) return;
  const std::optional<std::size_t> cut = first_after_shared_loss(order, from, sequences, taken, kept_lengths);
  if (!cut) return;
  // Each streak keeps what it holds up to its first datagram, null datagrams aside, that the order puts at the cut or
  // after it.
  std::vector<std::uint64_t> after_cut;
  for (const sequence_and_index element : std::span(order).subspan(*cut)) {
    if (element.index < kept_lengths[element.sequence] &&
        !is_null(taken.streaks()[element.sequence].packets[element.index]))
      after_cut.push_back(sequences[element.sequence][element.index]);
  }
  std::ranges::sort(after_cut);
  std::vector<std::size_t> lengths = kept_lengths;
  for (std::size_t each = 0; each < lengths.size(); ++each) {
    const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[each].packets;
    for (std::size_t index = 0; index < lengths[each]; ++index) {
      if (is_null(packets[index]) || !std::ranges::binary_search(after_cut, sequences[each][index])) continue;
      lengths[each] = index;
      break;
    }
  }
  // Each streak's owner then offers first what it gives back, or what it held next. One that has marks of the method
  // goes out by them at the next round, before what the others hold without, which no mark places: so it may only be
  // the first that the order puts after the loss.
  const std::uint64_t first_after = sequences[order[*cut].sequence][order[*cut].index];
  for (std::size_t each = 0; each < lengths.size(); ++each) {
    const streak& owner = taken.streaks()[each];
    const bool gives_back = lengths[each] < kept_lengths[each];
    const saved_buffer* next = gives_back ? &owner.packets[lengths[each]].record : owner.next_in_member();
    if (next != nullptr && next->marks.is_classified_by(round.method) &&
        !(gives_back && sequences[each][lengths[each]] == first_after))
      return;
  }
  const bool stays_in_order = std::ranges::all_of(
      order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(*cut),
      [&](sequence_and_index element) {
        return element.index >= kept_lengths[element.sequence] || element.index < lengths[element.sequence];
      });
  if (!stays_in_order) return;
  ULVO_LOG_DEBUG(log_module::failover)
      << "compound_stream::make_stitched_queue - keeping what follows a loss of every streak in their queues until it "
         "is due. position="
      << *cut << " of " << order.size() << " id=" << round.settings.name;
  kept_lengths = std::move(lengths);
}

}  // namespace ulvo
