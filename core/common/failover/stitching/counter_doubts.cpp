/*
 * Tells whether a continuity counter that ties two datagrams may match by chance, as a four-bit
 * counter comes round every 16 packets. One reason is enough: arrival times against the order,
 * null datagrams around either one that came out of turn or may be shared, or a counter that goes
 * on from what was sent into the later one alone. Nearly all of these rest on came_clearly_before,
 * which weighs arrivals, holds and a margin. Streaks, sequences and clumps are read by the same
 * two indexes, so they have to run parallel.
 */
#include "failover/stitching/counter_doubts.h"

#include <algorithm>
#include <optional>

#include "failover/packets/stream_continuity.h"
#include "failover/stitching/sent_seams.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {
namespace {

sequence_and_index element_at(std::size_t sequence, std::size_t index) {
  return sequence_and_index{static_cast<std::uint16_t>(sequence), static_cast<std::uint16_t>(index)};
}

}  // namespace

counter_doubts::counter_doubts(std::span<const taken_streaks::streak> streaks,
                               std::span<const sequence_alignment::sequence> sequences,
                               std::span<const std::vector<std::int64_t>> clumped,
                               std::span<const std::size_t> first_unsent, const clock_spans& spans,
                               const sent_history& sent)
    : streaks_(streaks),
      sequences_(sequences),
      clumped_(clumped),
      first_unsent_(first_unsent),
      spans_(spans),
      sent_(sent),
      last_sent_(sent.last_media_datagram()) {}

// The arguments swap places where a test asks for the opposite order: a `later` that came clearly
// before `earlier`, or that alone goes on from what was sent, speaks against the tie.
bool counter_doubts::may_have_come_round(sequence_and_index earlier, sequence_and_index later) const {
  return came_clearly_before(later, earlier) || came_out_of_turn_with_stuffing(earlier, later) ||
         turns_over_shared_nulls(earlier, later) || may_lie_before_past_shared_nulls(earlier, later) ||
         alone_goes_on_from_sent(later, earlier);
}

const std::vector<saved_buffer_with_hash>& counter_doubts::packets_of(sequence_and_index element) const {
  return streaks_[element.sequence].packets;
}

const saved_buffer& counter_doubts::record_of(sequence_and_index element) const {
  return packets_of(element)[element.index].record;
}

bool counter_doubts::paced_by_own_pcr(sequence_and_index element) const {
  const saved_buffer& record = record_of(element);
  return record.held_ms > 0 && follows_loss(packets_of(element)[element.index]) && carries_own_pcr(record);
}

// Takes the latest arrival plus hold over the datagram and the first match in each sequence.
// Copies that arrived at 100 without a hold and at 90 with a hold of 30 give 120.
std::int64_t counter_doubts::latest_copy_ms(sequence_and_index element) const {
  const std::uint64_t hash = sequences_[element.sequence][element.index];
  std::int64_t latest_ms = record_of(element).arrival_at_fastest_ms() + record_of(element).held_ms;
  for (std::size_t streak = 0; streak < sequences_.size(); ++streak) {
    const auto copy = std::ranges::find(sequences_[streak], hash);
    if (copy == sequences_[streak].end()) continue;
    const saved_buffer& record = streaks_[streak].packets[copy - sequences_[streak].begin()].record;
    latest_ms = std::max(latest_ms, record.arrival_at_fastest_ms() + record.held_ms);
  }
  return latest_ms;
}

bool counter_doubts::came_clearly_before(sequence_and_index first, sequence_and_index second) const {
  const saved_buffer& earlier = record_of(first);
  const saved_buffer& later = record_of(second);
  // Against a datagram paced by its own PCR, even the last copy of `first` has to be early enough,
  // and lateness and report times have to agree with that; one sign against it leaves the order
  // open.
  if (paced_by_own_pcr(second)) {
    return latest_copy_ms(first) + counter_doubt_ms < later.arrival_at_fastest_ms() &&
           earlier.lateness_ms >= later.lateness_ms && earlier.report_time + earlier.held_ms < later.report_time;
  }
  const bool paced_after_loss = later.held_ms > 0 && follows_loss(packets_of(second)[second.index]);
  const std::int64_t doubt_ms = paced_after_loss ? paced_doubt_ms : counter_doubt_ms;
  // The comparison is strict, and the clump comes off the arrival of `second`. If the doubt were 5
  // and the clump 3, a `first` that arrived at 100 without a hold would need a `second` that
  // arrived after 108.
  return earlier.arrival_at_fastest_ms() + earlier.held_ms + doubt_ms <
         later.arrival_at_fastest_ms() - clumped_[second.sequence][second.index];
}

bool counter_doubts::goes_right_before_next_of(sequence_and_index first, sequence_and_index other) const {
  const std::vector<saved_buffer_with_hash>& packets = packets_of(other);
  const saved_buffer_with_hash* next = first_media(std::span(packets).subspan(other.index + 1));
  if (next == nullptr) return false;
  const sequence_and_index next_element{other.sequence, static_cast<std::uint16_t>(next - packets.data())};
  const byte_view before = record_of(first).raw_data.bytes();
  const byte_view after = next->record.raw_data.bytes();
  // An unknown continuation does not count as a tie. Where `other` itself fits between the two,
  // the counters leave room for both, so `first` does not go right before the next one.
  return continues_stream(before, after) == true && !fits_between(before, record_of(other).raw_data.bytes(), after) &&
         !came_clearly_before(first, next_element);
}

// Where each goes right before the other's next media datagram, the counters favour neither, and
// the answer is false.
bool counter_doubts::tied_before_next_of_other_alone(sequence_and_index first, sequence_and_index other) const {
  return goes_right_before_next_of(first, other) && !goes_right_before_next_of(other, first);
}

bool counter_doubts::alone_goes_on_from_sent(sequence_and_index first, sequence_and_index other) const {
  const auto bytes_of = [&](sequence_and_index element) { return record_of(element).raw_data.bytes(); };
  // Only the first unsent datagrams of both streaks can be weighed against what was sent. Spans
  // that tell nothing do not stop the test; only a clear `other` before `first` does. The wider
  // history is asked only where the last one sent has no counter to compare with `first`, and then
  // `first` must also have arrived no later than `other`.
  return first.index == first_unsent_[first.sequence] && other.index == first_unsent_[other.sequence] &&
         spans_.lies_before(other, first) != true && !tied_before_next_of_other_alone(first, other) &&
         !(had_last_sent_before(record_of(first), streaks_[first.sequence], sent_) &&
           lost_right_before(packets_of(first), first.index) &&
           record_of(other).arrival_at_fastest_ms() < record_of(first).arrival_at_fastest_ms()) &&
         (alone_goes_on_from(last_sent_, bytes_of(first), bytes_of(other)) ||
          (!last_sent_.empty() && !continues_stream(last_sent_, bytes_of(first)).has_value() &&
           sent_.alone_goes_on_into(record_of(first), record_of(other)) &&
           record_of(first).arrival_at_fastest_ms() <= record_of(other).arrival_at_fastest_ms()));
}

// Nulls next to a datagram in its own streak help to time it. If the tie held, those right after
// `earlier` would normally precede `later`, and those right before `later` would follow `earlier`;
// arrivals clearly the other way round speak against it.
bool counter_doubts::came_out_of_turn_with_stuffing(sequence_and_index earlier, sequence_and_index later) const {
  const std::optional<std::size_t> after = last_null_right_after(packets_of(earlier), earlier.index);
  if (after && came_clearly_before(later, element_at(earlier.sequence, *after))) return true;
  const std::optional<std::size_t> before = first_null_right_before(packets_of(later), later.index);
  return before && came_clearly_before(element_at(later.sequence, *before), earlier);
}

bool counter_doubts::may_lie_past_shared_nulls(sequence_and_index own, sequence_and_index other) const {
  const std::vector<saved_buffer_with_hash>& own_packets = packets_of(own);
  const std::vector<saved_buffer_with_hash>& other_packets = packets_of(other);
  if (!lost_right_before(own_packets, own.index) || !last_null_right_after(own_packets, own.index) ||
      !lost_right_after(own_packets, own.index) || !lost_right_before(other_packets, other.index))
    return false;
  // Null datagrams are all alike, so the last null before `other` may be the one that follows
  // `own`. Then `other` could lie after `own`, unless that null came clearly before `own`.
  const std::optional<std::size_t> shared = last_null_before(other_packets, other.index);
  return shared && !came_clearly_before({other.sequence, static_cast<std::uint16_t>(*shared)}, own);
}

// Say `earlier` ends at counter 3, `later` holds 4 and the next own media starts at 5. `later`
// seems to fit between them, but its 4 may be the one a full round on, past the next own datagram
// and the nulls after it.
bool counter_doubts::turns_over_shared_nulls(sequence_and_index earlier, sequence_and_index later) const {
  const std::optional<std::size_t> next = next_media_after(packets_of(earlier), earlier.index);
  if (!next) return false;
  const sequence_and_index next_own{earlier.sequence, static_cast<std::uint16_t>(*next)};
  return continues_stream(record_of(later).raw_data.bytes(), record_of(next_own).raw_data.bytes()) == true &&
         may_lie_past_shared_nulls(next_own, later);
}

bool counter_doubts::may_lie_before_past_shared_nulls(sequence_and_index earlier, sequence_and_index later) const {
  const std::vector<saved_buffer_with_hash>& earlier_packets = packets_of(earlier);
  const std::vector<saved_buffer_with_hash>& later_packets = packets_of(later);
  const std::optional<std::size_t> own_nulls = first_null_right_before(later_packets, later.index);
  if (!own_nulls || !follows_loss(later_packets[*own_nulls]) || !follows_loss(earlier_packets[earlier.index]))
    return false;
  const std::optional<std::size_t> shared = last_null_before(earlier_packets, earlier.index);
  if (!shared) return false;
  std::size_t shared_first = *shared;
  // Walks back to the start of the run of nulls, stopping at a loss, at a datagram that is not
  // null or at the streak's start. The run counts only where it begins after a loss, as the nulls
  // before `later` must too.
  while (!follows_loss(earlier_packets[shared_first]) && shared_first > 0 && is_null(earlier_packets[shared_first - 1]))
    --shared_first;
  if (!follows_loss(earlier_packets[shared_first])) return false;
  const sequence_and_index own_null = element_at(later.sequence, *own_nulls);
  const sequence_and_index shared_null = element_at(earlier.sequence, *shared);
  // With neither null clearly before the other, the two may be the same one. Both datagrams then
  // merely follow it, and their order stays open.
  return !came_clearly_before(earlier, own_null) && !came_clearly_before(shared_null, own_null) &&
         !came_clearly_before(own_null, shared_null);
}

}  // namespace ulvo
