#include "failover/stitching/shared_losses.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "failover/packets/stream_continuity.h"
#include "failover/stitching/streak_places.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

using streak = taken_streaks::streak;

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

// Whether the streak of the datagram at position `at` of the order lost, between it and its own datagram before it,
// null datagrams aside, something that no streak holds: the datagrams of other streaks that the order puts between
// the two make fewer pieces than its losses there, each piece a run that a member had as neighbours with neither a
// loss nor a null datagram between. The streak holds only null datagrams there, so each piece lies within one of its
// losses, and a loss that no piece lies in holds nothing with media that any streak holds. Null datagrams look alike,
// though, and all of them may have lost one there, which costs nothing: so not where the continuity counters go on
// from the streak's datagram before through each datagram of the pieces into its datagram at `at`, every seam on a PID
// that both sides carry, for then no packet with payload of those PIDs lay in its losses beyond the pieces. A packet
// that keeps its counter, as one with a clock reference alone does, may still lie there unseen, as before. Not where a
// streak holds the two as neighbours. Unless `counters_tell` is false, which leaves the counters unread.
bool lost_by_all_around_others(const sequence_alignment::merged_sequence& order, std::size_t from, std::size_t at,
                               std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                               std::span<const std::size_t> kept_lengths, bool counters_tell) {
  const sequence_and_index later = order[at];
  const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[later.sequence].packets;
  if (!lost_right_before(packets, later.index)) return false;
  std::size_t before = later.index;
  std::size_t losses = 0;
  do {
    if (before == 0) return false;
    if (follows_loss(packets[before])) ++losses;
    --before;
  } while (is_null(packets[before]));
  const std::uint64_t before_hash = sequences[later.sequence][before];
  std::size_t start = at;
  while (start > from && sequences[order[start - 1].sequence][order[start - 1].index] != before_hash) --start;
  if (start == from) return false;
  const sequence_and_index earlier = order[start - 1];
  if (!lost_by_all_between(earlier, later, sequences, taken)) return false;
  std::size_t pieces = 0;
  std::optional<sequence_and_index> last;
  for (std::size_t between = start; between < at && pieces < losses; ++between) {
    const sequence_and_index element = order[between];
    const saved_buffer_with_hash& packet = taken.streaks()[element.sequence].packets[element.index];
    if (element.index >= kept_lengths[element.sequence] || is_null(packet)) {
      last.reset();
      continue;
    }
    if (!last || last->sequence != element.sequence || last->index + 1 != element.index || follows_loss(packet))
      ++pieces;
    last = element;
  }
  if (pieces >= losses) return false;
  if (!counters_tell) return true;
  byte_view left_off = packets[before].record.raw_data.bytes();
  for (std::size_t between = start; between < at; ++between) {
    const sequence_and_index element = order[between];
    const saved_buffer_with_hash& packet = taken.streaks()[element.sequence].packets[element.index];
    if (element.index >= kept_lengths[element.sequence] || is_null(packet)) continue;
    if (continues_stream(left_off, packet.record.raw_data.bytes()) != true) return true;
    left_off = packet.record.raw_data.bytes();
  }
  return continues_stream(left_off, packets[later.index].record.raw_data.bytes()) != true;
}

// The position in the order of the first datagram kept that follows a loss that every streak shares and is not due;
// where `counters_tell` is false, also one across which only the continuity counters tell that nothing with payload
// was lost.
std::optional<std::size_t> first_after_shared_loss(const sequence_alignment::merged_sequence& order, std::size_t from,
                                                   std::span<const sequence_alignment::sequence> sequences,
                                                   taken_streaks& taken, std::span<const std::size_t> kept_lengths,
                                                   bool counters_tell) {
  std::optional<sequence_and_index> previous;
  for (std::size_t at = from; at < order.size(); ++at) {
    const sequence_and_index element = order[at];
    if (element.index >= kept_lengths[element.sequence]) continue;
    const streak& owner = taken.streaks()[element.sequence];
    const saved_buffer_with_hash& packet = owner.packets[element.index];
    if (is_null(packet)) continue;
    if (previous &&
        (lost_by_all_between(*previous, element, sequences, taken) ||
         lost_by_all_around_others(order, from, at, sequences, taken, kept_lengths, counters_tell)) &&
        !taken.is_due(owner, packet.record))
      return at;
    previous = element;
  }
  return std::nullopt;
}

// The datagrams that the merged order leaves out altogether, as one streak's share of a run whose order nothing told,
// where only the other's share is kept. One that a streak without a datagram before the cut, null datagrams aside,
// left out, and that reached the fastest member no earlier than any datagram before the cut could have, may lie right
// within the loss that the others show, which its streak then did not share: it goes back with what follows the cut,
// to be stitched again with that when due, rather than be let go of. A datagram that its member held before the cut
// came at some time over the hold (see saved_buffer::held_ms): only the hold's end bounds it, and one that came within
// the hold may as well lie before it, which the next stitching, with that one sent, could no longer tell. Not where
// the streak has datagrams before the cut: its own order puts what it left out after those, and in the others' next
// stitching only the times would place it, which a stalled member's hand-over throws off.
class left_out_of_order {
 public:
  left_out_of_order(const sequence_alignment::merged_sequence& order, std::size_t cut,
                    std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                    std::span<const std::size_t> kept_lengths)
      : sequences_(sequences), taken_(taken), placed_before_cut_(sequences.size(), false) {
    for (std::size_t at = 0; at < order.size(); ++at) {
      const sequence_and_index element = order[at];
      in_order_.push_back(sequences[element.sequence][element.index]);
      if (at >= cut || element.index >= kept_lengths[element.sequence]) continue;
      const saved_buffer_with_hash& packet = taken.streaks()[element.sequence].packets[element.index];
      if (is_null(packet)) continue;
      latest_before_cut_ms_ = std::max(latest_before_cut_ms_, packet.record.arrival_at_fastest_ms() +
                                                                  std::max<std::int64_t>(packet.record.held_ms, 0));
      placed_before_cut_[element.sequence] = true;
    }
    std::ranges::sort(in_order_);
  }

  bool goes_back_with_cut(std::size_t streak, std::size_t index) const {
    if (placed_before_cut_[streak] || std::ranges::binary_search(in_order_, sequences_[streak][index])) return false;
    return taken_.streaks()[streak].packets[index].record.arrival_at_fastest_ms() >= latest_before_cut_ms_;
  }

 private:
  std::span<const sequence_alignment::sequence> sequences_;
  taken_streaks& taken_;
  std::vector<std::uint64_t> in_order_;
  std::vector<bool> placed_before_cut_;
  std::int64_t latest_before_cut_ms_ = std::numeric_limits<std::int64_t>::min();
};

// Where only the counters told that a loss that every streak shared, among what the stitched queue keeps, held nothing
// with payload, the first datagram after it, the last before it and the members that held nothing yet.
void note_left_open(const sequence_alignment::merged_sequence& order, std::size_t from,
                    std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                    std::span<const std::size_t> kept_lengths, const level_round& round,
                    std::optional<open_shared_loss>& left_open) {
  const std::optional<std::size_t> open =
      first_after_shared_loss(order, from, sequences, taken, kept_lengths, /*counters_tell=*/false);
  if (!open) return;
  // A loss that the queue kept whole for another reason is not one that the counters alone told of.
  if (const std::optional<std::size_t> shared =
          first_after_shared_loss(order, from, sequences, taken, kept_lengths, /*counters_tell=*/true);
      shared && *shared <= *open)
    return;
  std::vector<buffer_ptr> before_loss;
  for (std::size_t before = *open; before > from && before_loss.size() < open_shared_loss::noted_before; --before) {
    const sequence_and_index element = order[before - 1];
    const saved_buffer_with_hash& packet = taken.streaks()[element.sequence].packets[element.index];
    if (element.index < kept_lengths[element.sequence] && !is_null(packet))
      before_loss.push_back(packet.record.content());
  }
  if (before_loss.empty()) return;
  const saved_buffer& first_after = taken.streaks()[order[*open].sequence].packets[order[*open].index].record;
  open_shared_loss noted{.source = first_after.source,
                         .arrival_order = first_after.arrival_order,
                         .before_loss = std::move(before_loss),
                         .at_ms = round.now};
  for (const auto& [id, status] : round.candidates) {
    if (status.role != candidate_role::set_aside && status.current() == nullptr) noted.awaited.push_back(&status.id());
  }
  for (const sequence_and_index element : std::span(order).subspan(*open)) {
    if (element.index >= kept_lengths[element.sequence]) continue;
    const saved_buffer& record = taken.streaks()[element.sequence].packets[element.index].record;
    noted.marks_before.push_back({.marks = record.marks, .guessed = record.mark_guessed});
  }
  left_open = std::move(noted);
}

// When the fastest member had, at the latest, the datagrams that the order puts from `from` up to `cut`, by the copies
// whose time tells when their members had them: those that came unheld, each less the clump that it came in (see
// taken_streaks::clumped). The earliest time there is where there is none.
std::int64_t reached_before_cut_ms(const sequence_alignment::merged_sequence& order, std::size_t from, std::size_t cut,
                                   std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                                   std::span<const std::vector<std::int64_t>> clumped,
                                   std::span<const std::size_t> kept_lengths) {
  std::int64_t reached_ms = std::numeric_limits<std::int64_t>::min();
  for (const sequence_and_index element : std::span(order).subspan(from, cut - from)) {
    if (element.index >= kept_lengths[element.sequence] ||
        is_null(taken.streaks()[element.sequence].packets[element.index]))
      continue;
    const std::uint64_t hash = sequences[element.sequence][element.index];
    for (std::size_t each = 0; each < sequences.size(); ++each) {
      const auto copy = std::ranges::find(sequences[each], hash);
      if (copy == sequences[each].end()) continue;
      const auto index = static_cast<std::size_t>(copy - sequences[each].begin());
      const streak& owner = taken.streaks()[each];
      const saved_buffer& record = owner.packets[index].record;
      if (record.held_ms != 0 || !record.time_tells_arrival()) continue;
      reached_ms = std::max(reached_ms, owner.owner->arrival_at_fastest_ms(record) - clumped[each][index]);
    }
  }
  return reached_ms;
}

// A datagram that a streak gives back and that its member held has for its time the earliest that the member could
// have had it, which a stalled member's pace may put well before the stream's own. The sender sent it after what the
// order puts before the cut, and the member had it no earlier than the fastest member had those, as another member's
// copies that came unheld tell, plus its own lateness; and no later than it handed it over. Given back to wait until
// it is due, so that a member left out may still hand over in time what every streak lost, it waits no less than those
// copies' time tells: its own time would let it go out before the datagram lost in front of it is due, and that one
// would then come too late.
void hold_given_back_to_what_came_before(const sequence_alignment::merged_sequence& order, std::size_t from,
                                         std::size_t cut, std::span<const sequence_alignment::sequence> sequences,
                                         taken_streaks& taken, std::span<const std::vector<std::int64_t>> clumped,
                                         std::span<const std::size_t> kept_lengths,
                                         std::span<const std::size_t> lengths) {
  const std::int64_t reached_ms = reached_before_cut_ms(order, from, cut, sequences, taken, clumped, kept_lengths);
  if (reached_ms == std::numeric_limits<std::int64_t>::min()) return;
  for (std::size_t each = 0; each < lengths.size(); ++each) {
    streak& owner = taken.streaks()[each];
    for (std::size_t index = lengths[each]; index < kept_lengths[each]; ++index) {
      saved_buffer& record = owner.packets[index].record;
      if (record.held_ms > 0) record.held_no_earlier_than(reached_ms + owner.owner->lateness_of(record));
    }
  }
}

// Cuts the stitched queue before the first loss that every streak shares (see keep_before_shared_loss).
void cut_before_shared_loss(const sequence_alignment::merged_sequence& order, std::size_t from,
                            std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                            std::span<const std::vector<std::int64_t>> clumped, const level_round& round,
                            std::vector<std::size_t>& kept_lengths, given_back_order& given_back) {
  const std::optional<std::size_t> cut =
      first_after_shared_loss(order, from, sequences, taken, kept_lengths, /*counters_tell=*/true);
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
  const left_out_of_order left_out(order, *cut, sequences, taken, kept_lengths);
  std::vector<std::size_t> lengths = kept_lengths;
  for (std::size_t each = 0; each < lengths.size(); ++each) {
    const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[each].packets;
    for (std::size_t index = 0; index < lengths[each]; ++index) {
      if (is_null(packets[index])) continue;
      if (!std::ranges::binary_search(after_cut, sequences[each][index]) && !left_out.goes_back_with_cut(each, index))
        continue;
      lengths[each] = index;
      break;
    }
  }
  // Each streak's owner then offers first what it gives back, or what it held next. One that has marks of the method
  // goes out by them at the next round, before what the others hold without, which no mark places: so it may only be
  // the first that the order puts after the loss, or a datagram given back that came right after a loss of its own
  // member's and that the order puts after the cut. The level does not send such a one by its marks while a datagram
  // without marks competes with it, as every one that it could send so follows a loss of its member's own, and the two
  // are stitched again, in the order that this one told (see given_back_order). One that the order left out, as where
  // it matched another datagram in its place, has no place that the next stitching could keep.
  const std::uint64_t first_after = sequences[order[*cut].sequence][order[*cut].index];
  for (std::size_t each = 0; each < lengths.size(); ++each) {
    const streak& owner = taken.streaks()[each];
    const bool gives_back = lengths[each] < kept_lengths[each];
    const saved_buffer* next = gives_back ? &owner.packets[lengths[each]].record : owner.next_in_member();
    if (next != nullptr && next->marks.is_classified_by(round.method) &&
        !(gives_back &&
          (sequences[each][lengths[each]] == first_after ||
           (next->raw_data.flag_a() && std::ranges::binary_search(after_cut, sequences[each][lengths[each]])))))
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
  hold_given_back_to_what_came_before(order, from, *cut, sequences, taken, clumped, kept_lengths, lengths);
  given_back.note(order, taken.streaks(), kept_lengths, lengths);
  kept_lengths = std::move(lengths);
}

}  // namespace

void keep_before_shared_loss(const sequence_alignment::merged_sequence& order, std::size_t from,
                             std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                             std::span<const std::vector<std::int64_t>> clumped, const level_round& round,
                             std::vector<std::size_t>& kept_lengths, given_back_order& given_back,
                             std::optional<open_shared_loss>& left_open) {
  left_open.reset();
  if (taken.streaks().size() < 2 || !(taken.one_holds_nothing_yet() || taken.left_out_stale())) return;
  cut_before_shared_loss(order, from, sequences, taken, clumped, round, kept_lengths, given_back);
  note_left_open(order, from, sequences, taken, kept_lengths, round, left_open);
}

bool waits_for_member_left_out(const sequence_alignment::merged_sequence& order, std::size_t from, taken_streaks& taken,
                               std::span<const std::size_t> kept_lengths, const given_back_order& given_back) {
  if (given_back.empty() || !taken.left_out_stale()) return false;
  std::vector<bool> begun(taken.streaks().size(), false);
  bool first = true;
  for (const sequence_and_index element : std::span(order).subspan(from)) {
    if (element.index >= kept_lengths[element.sequence] || begun[element.sequence]) continue;
    const streak& owner = taken.streaks()[element.sequence];
    const saved_buffer_with_hash& packet = owner.packets[element.index];
    if (is_null(packet)) continue;
    if (first && !given_back.holds(packet.record)) return false;
    if (taken.is_due(owner, packet.record)) return false;
    begun[element.sequence] = true;
    first = false;
  }
  return !first;
}

}  // namespace ulvo
