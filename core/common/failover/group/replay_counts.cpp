// The replay rules that count a member's datagrams from its known place against what the member that sent the last
// datagram counted over the same stretch.
#include "failover/group/replay_rules.h"

#include <cstdlib>

namespace ulvo {

// A member whose copy at its known place came after that went out, as one whose path slows down past the latency:
// another member sent the last datagram, and delivered the one that went out at this member's known place too, or
// sent it, and between the two it counted at least as many datagrams of its own, stuffing among them, as this member
// counts from its known place to this one, with nothing lost between. A member's order is the stream's, so this one
// lies at or before the last sent, whatever the times say: as where the other lost a burst and went on with what
// came after it, which tells no place until its next PCR, while this member brings the burst too late, and its
// lateness is known too roughly to tell that by the time. The other's count is of what it delivered: where it lost
// some between, the stream holds at least one datagram more there than it counted.
// A member that was not late may have been silent since, as a path without sequence numbers is without a loss that
// its member could see, and what it brings back is new.
bool replay_rules::counted_behind_last_sent(const output_view& output, const member_place& member,
                                            const saved_buffer& record) {
  if (!member.placed_late || output.last_sent_source == nullptr || output.last_sent_source == member.source ||
      record.arrival_order <= member.sent_through || record.last_after_loss > member.sent_through ||
      member.matched_output == 0 || member.matched_output >= output.sent_count ||
      output.sent_count - member.matched_output >= output.recent.size()) {
    return false;
  }
  const std::uint64_t other_order = output.last_senders_order_of(output.sent_count - member.matched_output);
  if (other_order == 0 || other_order >= output.last_sent_order) return false;
  const std::uint64_t lost_between = output.last_sent_after_loss > other_order ? 1 : 0;
  return record.arrival_order - member.sent_through <= output.last_sent_order - other_order + lost_between;
}

// Its member's copy of the last sent came only after that went out, as where its thread stalled, so it was not its
// copy when it went out; and where it had those bytes twice since its known place, as filler that recurs a second
// on, neither copy is that datagram by its order alone. But its pace tells when it had each, though its thread
// handed them over together. A copy of the datagram that went out came its member's lateness after that reached the
// fastest member, give or take a path's jitter, and a copy of another place in the stream came a recurrence away.
// Where its one copy came then, or the earlier of two came then and the later did not, that is the member's copy of
// the last sent, and this record follows it with nothing lost between. `last_reached_fastest_ms` is when the last sent
// reached the fastest member, 0 where unknown.
bool replay_rules::follows_its_copy_then_of_last_sent(const output_view& output, const member_place& member,
                                                      const saved_buffer& record,
                                                      std::int64_t last_reached_fastest_ms) {
  constexpr std::int64_t path_jitter_ms = 50;
  if (output.recent.empty() || !output.recent.last().tells_place || record.report_time == 0 ||
      last_reached_fastest_ms == 0) {
    return false;
  }
  const datagram_sightings::sightings_of seen = output.sightings.look(output.recent.last().fingerprint);
  const sighting* out = seen.find(output_sightings_place);
  const sighting* own = seen.find(member.place);
  if (out == nullptr || out->latest != output.sent_count || out->previous != 0 || own == nullptr) return false;
  const std::int64_t then_ms = last_reached_fastest_ms + record.lateness_ms;
  if (own->previous == 0) {
    return own->latest > member.sent_through && record.arrival_order > own->latest &&
           record.last_after_loss <= own->latest && std::abs(own->latest_ms - then_ms) <= path_jitter_ms;
  }
  if (own->previous <= member.sent_through || record.arrival_order <= own->previous ||
      record.last_after_loss > own->previous) {
    return false;
  }
  return std::abs(own->previous_ms - then_ms) <= path_jitter_ms &&
         std::abs(own->latest_ms - then_ms) > 2 * path_jitter_ms;
}

// Where this member lost some since its known place and, counting that loss as one, counts as many as the sender did,
// the record is the last sent or lies beyond it: a record that tells a place and has other bytes lies beyond, as
// where a member that stalled lost exactly what the others sent after its known place. Not where it counts fewer:
// the sender may have lost one unseen, as a datagram whose loss no counter shows, and the record may be that one; nor
// where it lost nothing, as then its count would make it the last sent itself.
bool replay_rules::lost_up_to_beyond_last_sent(const output_view& output, const member_place& member,
                                               const saved_buffer& record) {
  return record.last_after_loss > member.sent_through && record.tells_place && !output.recent.empty() &&
         output.recent.last().tells_place && output.recent.last().fingerprint != record.fingerprint;
}

// The converse of counted_behind_last_sent: the member's known place is its only copy of bytes that went out once, and
// the member that sent the last datagram lost none from there on, so its count is the stream's; this member's is too,
// or falls short by one at least where it lost some since, as when it starved right after a loss. As where the other
// sent filler data, or a streak that no mark placed: nothing tells where that ended but the other's order.
bool replay_rules::counted_beyond_last_sent(const output_view& output, const member_place& member,
                                            const saved_buffer& record) {
  if (output.last_sent_source == nullptr || output.last_sent_source == member.source || member.matched_output == 0 ||
      member.matched_output >= output.sent_count || output.sent_count - member.matched_output >= output.recent.size() ||
      record.arrival_order <= member.sent_through) {
    return false;
  }
  const auto back = static_cast<std::size_t>(output.sent_count - member.matched_output);
  const std::uint64_t other_order = output.last_senders_order_of(back);
  if (other_order == 0 || other_order >= output.last_sent_order || output.last_sent_after_loss > other_order) {
    return false;
  }
  const std::uint64_t counted =
      record.arrival_order - member.sent_through + (record.last_after_loss > member.sent_through ? 1 : 0);
  if (counted < output.last_sent_order - other_order ||
      (counted == output.last_sent_order - other_order && !lost_up_to_beyond_last_sent(output, member, record))) {
    return false;
  }
  const recent_output::sent_datagram& at_place = output.recent.before_last(back);
  if (!at_place.tells_place) return false;
  const datagram_sightings::sightings_of seen = output.sightings.look(at_place.fingerprint);
  const sighting* own = seen.find(member.place);
  const sighting* out = seen.find(output_sightings_place);
  return own != nullptr && own->latest == member.sent_through && own->previous == 0 && out != nullptr &&
         out->latest == member.matched_output && out->previous == 0;
}

}  // namespace ulvo
