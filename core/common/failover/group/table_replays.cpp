#include "failover/group/table_replays.h"

#include <algorithm>
#include <iterator>

#include "failover/group/replay_rules.h"

namespace ulvo {

namespace {

// How many rounds of the loop before a copy are searched for the bytes that came before it.
constexpr std::int64_t rounds_looked_back = 2;

}  // namespace

// The counters of an earlier copy's table went on from it by less than a round, as in the first round of a loop, which
// brings these bytes again too, but there after the bytes that came before them in the round before, as the whole
// round comes again (see sent_tables::repeats_an_earlier_copy).
bool table_replays::repeats_a_copy_sent(const output_view& output, const member_place& member,
                                        const saved_buffer& record, std::uint64_t sent_at,
                                        std::uint64_t earlier_order) {
  return output.tables.repeats_its_last_copy(record, sent_at, earlier_order) ||
         (output.tables.repeats_an_earlier_copy(record, sent_at, earlier_order, output.sent_count) &&
          came_after_other_bytes_in_the_round(output, member, record, earlier_order));
}

bool table_replays::came_after_other_bytes_in_the_round(const output_view& output, const member_place& member,
                                                        const saved_buffer& record, std::uint64_t earlier_order) {
  return replay_rules::came_after_another(member, record, earlier_order) &&
         !came_round_with_the_loop(output, member, record, earlier_order);
}

// A loop brings its whole round again, each datagram right after the one before it in the round before; a table whose
// counter went round within the round has these bytes at another place in it too, which is the copy that went out
// last, only some tenths of a second before, and which came after other bytes. Where a member, this one or another,
// had these bytes one or two rounds of the shortest loop before the record, losing nothing right before them, right
// after the bytes that came to the record's member right before it, the record is the stream come round: a copy handed
// over again comes right after whatever its member delivered then. Rarely asked: it looks back through the notes.
bool table_replays::came_round_with_the_loop(const output_view& output, const member_place& member,
                                             const saved_buffer& record, std::uint64_t earlier_order) {
  if (output.shortest_round_ms == 0 || record.report_time == 0 || record.lost_since_previous_place || !member.notes)
    return false;
  const auto self = std::ranges::lower_bound(*member.notes, record.arrival_order, {}, &arrival_note::order);
  const auto earlier = std::ranges::lower_bound(*member.notes, earlier_order, {}, &arrival_note::order);
  if (self == member.notes->begin() || earlier == member.notes->end() || earlier->order != earlier_order) return false;
  return followed_a_round_before(output, earlier->fingerprint, std::prev(self)->fingerprint, record.report_time);
}

// A loss of every member at one place of the round before tells nothing of it; the round before that, which every
// member may have had whole, still does, and the notes reach that far.
bool table_replays::followed_a_round_before(std::span<const member_place> members, std::int64_t round_ms,
                                            std::uint64_t fingerprint, std::uint64_t before, std::int64_t at_ms) {
  if (round_ms == 0 || at_ms == 0) return false;
  return std::ranges::any_of(members, [&](const member_place& other) {
    return other.notes &&
           had_a_round_before(*other.notes, fingerprint, before, at_ms - rounds_looked_back * round_ms - round_ms / 2,
                              at_ms - round_ms / 2);
  });
}

// A note of `fingerprint` that came from `since_ms` up to `until_ms`, with nothing lost right before it, right after a
// note of `before`.
bool table_replays::had_a_round_before(const boost::circular_buffer<arrival_note>& notes, std::uint64_t fingerprint,
                                       std::uint64_t before, std::int64_t since_ms, std::int64_t until_ms) {
  for (auto copy = notes.rbegin(); copy != notes.rend(); ++copy) {
    if (copy->arrival_ms < since_ms) return false;
    const auto previous = std::next(copy);
    if (copy->arrival_ms <= until_ms && copy->fingerprint == fingerprint && !copy->lost_before &&
        previous != notes.rend() && previous->fingerprint == before)
      return true;
  }
  return false;
}

bool table_replays::again_before_their_next(const output_view& output, const member_place& member,
                                            const saved_buffer& record, std::uint64_t sent_at,
                                            const arrival_note* earlier) {
  return earlier != nullptr &&
         (replay_rules::tables_again_right_after_their_last(output, member, record, earlier->order) ||
          repeats_a_copy_sent(output, member, record, sent_at, earlier->order));
}

}  // namespace ulvo
