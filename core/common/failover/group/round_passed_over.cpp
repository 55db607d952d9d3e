#include "failover/group/round_passed_over.h"

#include <algorithm>
#include <string>

#include "failover/packets/datagrams.h"
#include "failover/packets/member_rate.h"
#include "foundation/time/clock.h"
#include "ts/packet/pcr.h"

namespace ulvo {

// Its member's two copies lie at least half a round of the loop apart in its order, by the slowest rate of the stream
// that it last told, or it tells none. A table whose bytes come round within a round of a loop brings them to a member
// twice in one round and again a fraction of a round on: copies that close are no rounds.
bool round_passed_over::apart_by_half_a_round(const member_place& member, const sighting& copies,
                                              std::int64_t round_ms) {
  const std::optional<double> half_a_round = datagrams_in_half_a_round(member, round_ms);
  return !half_a_round || static_cast<double>(copies.latest - copies.previous) >= *half_a_round;
}

// By the slowest rate of the stream that its member last told; none where it told none.
std::optional<double> round_passed_over::datagrams_in_half_a_round(const member_place& member, std::int64_t round_ms) {
  const member_rate rate = member_rate::unpack(member.rate_told);
  if (!rate.is_known()) return std::nullopt;
  constexpr auto pcr_ticks_per_ms = static_cast<double>(ticks_90khz_per_ms * pcr_ticks_per_base);
  return static_cast<double>(rate.slowest) * pcr_ticks_per_ms * static_cast<double>(round_ms) / 2 /
         static_cast<double>(datagram_bytes);
}

// The record lies right after its member's copy, or, where its member's rate tells, within half a round after it:
// losing nothing between, its member's order counts the stream's datagrams, so it lies a round on all the same, as
// where the output passes over what came between too.
bool round_passed_over::soon_after_own_copy(const member_place& member, std::uint64_t after, std::int64_t round_ms) {
  if (after <= just_before) return true;
  const std::optional<double> half_a_round = datagrams_in_half_a_round(member, round_ms);
  return half_a_round && static_cast<double>(after) < *half_a_round;
}

// Each member's order is the stream's, and over a loop each has the same bytes a round apart. The last sent came from
// one member that holds a later copy of its bytes too: it went out a round late, as from a member whose thread starved
// and handed over its backlog at once, whose times are those of its hand-over. The record comes from another member
// right after its own latest copy of those bytes, or less than half a round after it, with nothing lost between, and
// that member had them a round before too, by its own times, which no starved thread put out of step: the record
// follows that member's later copy, so the output goes on a round after the last sent, though the clock steps by one
// datagram, or by as many as that member delivered between the two, where that later copy reached the fastest member
// about when the first member's later copy did. The first member's datagrams up to its own later copy of the last sent
// are of the round passed over. Only over a loop whose round is known, and longer than the latency and the spread of
// copies twice: over a shorter one a member holds the next round of what goes out as a rule, and where copies of the
// same bytes come apart only as a member hands them over again, they say nothing of rounds.
void round_passed_over::note_going_out(const output_view& output, std::span<member_place> members,
                                       const saved_buffer& record, bool placing, std::int64_t latency_ms) {
  if (output.shortest_round_ms <= latency_ms + 2 * copy_arrival_spread_ms || !placing || record.arrival_order == 0 ||
      output.recent.empty() || !output.recent.last().tells_place || output.last_sent_source == nullptr ||
      output.last_sent_source == record.source || output.last_sent_order == 0) {
    return;
  }
  const auto is = [](const std::string* source) {
    return [source](const member_place& member) { return member.source == source; };
  };
  const auto from = std::ranges::find_if(members, is(record.source));
  const auto sender = std::ranges::find_if(members, is(output.last_sent_source));
  if (from == members.end() || sender == members.end()) return;
  const datagram_sightings::sightings_of seen = output.sightings.look(output.recent.last().fingerprint);
  const std::int64_t half_a_round_ms = output.shortest_round_ms / 2;
  const sighting* own = seen.find(from->place);
  if (own == nullptr || own->previous == 0 || own->latest >= record.arrival_order ||
      record.last_after_loss > own->latest ||
      !soon_after_own_copy(*from, record.arrival_order - own->latest, output.shortest_round_ms) ||
      own->latest_ms - own->previous_ms < half_a_round_ms) {
    return;
  }
  const sighting* sent = seen.find(sender->place);
  if (sent == nullptr) return;
  // The record's member had its copy before the record, which follows it in its order: where the level dated the
  // record by the rest of the run of the clock that its member handed over at once, that bounds the copy too, which
  // the hand-over's time alone would make look late.
  const std::int64_t own_ms = record.had_no_later_than_ms(own->latest_ms);
  // The sender has no later copy of those bytes yet, as where it lost it. Its copy that went out came more than half
  // a round before the record's member's latest copy, by the times of both at the fastest member: copies of one round
  // come within the spread of copies, and a starved thread makes its member's copies late, never early, so the
  // sender's is of the round before. Where its round ends is left to its next later copy of what goes out.
  if (sent->latest == output.last_sent_order) {
    if (own_ms - record.lateness_ms >= sent->latest_ms - output.last_sent_lateness_ms + half_a_round_ms) {
      sender->passed_round_after = output.last_sent_order;
      sender->passed_round_through = output.last_sent_order;
      sender->passed_round_awaits_copy = true;
    }
    return;
  }
  if (sent->previous != output.last_sent_order || sent->latest <= output.last_sent_order ||
      !apart_by_half_a_round(*sender, *sent, output.shortest_round_ms))
    return;
  // Where the record's member lost its copy of the round on, its latest is of the round that went out, and came
  // a round before the sender's later copy, which a starved thread makes late, never early.
  if (own_ms - record.lateness_ms < sent->latest_ms - output.last_sent_lateness_ms - half_a_round_ms) return;
  sender->passed_round_after = output.last_sent_order;
  sender->passed_round_through = sent->latest;
  sender->passed_round_awaits_copy = false;
}

// The member lost its own copy of the bytes that ended the round passed over, and now holds two copies of the bytes
// of a datagram that goes out from another member, both after its datagram that went out before that round. The
// earlier lies less than half a round after that datagram in its order, as the round passed over holds it; the later
// came no more than half a round after the datagram going out reached the fastest member, so it is not of the round
// after: the source sends that a round later, and a member has it no earlier. The member's order is the stream's, so
// all it delivered up to its later copy lies at or before the datagram going out, and that copy ends the round. A
// member that lost nothing between the two copies of a round has its copy of the very bytes that ended it, which
// note_going_out reads instead.
void round_passed_over::end_at_later_copy(member_place& member, const sighting& copy, const saved_buffer& record,
                                          std::int64_t round_ms) {
  if (copy.previous <= member.passed_round_after || copy.latest <= copy.previous || record.report_time == 0 ||
      copy.latest_ms > record.arrival_at_fastest_ms() + round_ms / 2)
    return;
  const std::optional<double> half_a_round = datagrams_in_half_a_round(member, round_ms);
  const std::uint64_t after = copy.previous - member.passed_round_after;
  if (half_a_round ? static_cast<double>(after) >= *half_a_round : after > just_before) return;
  member.passed_round_through = copy.latest;
  member.passed_round_awaits_copy = false;
}

}  // namespace ulvo
