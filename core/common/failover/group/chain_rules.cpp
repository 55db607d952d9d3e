#include "failover/group/chain_rules.h"

#include <algorithm>

#include "failover/packets/datagrams.h"
#include "failover/packets/stream_continuity.h"

namespace ulvo {

// Its member delivered it right after one that dropped as lying before the last sent, and not as a copy of that: losing
// nothing, and with continuity counters that go on from that one, it is the next datagram of the stream after it, so
// it lies at or before what had gone out last then. As where the group's thread starved and went on with a placed
// datagram of a member far ahead, while another held a streak that no mark places, whose first datagrams another
// member had too but whose next ones only it had, and which lost that datagram: nothing else relates them to what went
// out. Where its own marks place it, they tell; but not where no placed datagram went out since the last placed one,
// for then the last sent has no mark to compare them with: as where a member far behind, whose thread starved, hands
// over in a clump what the member that sent lost, and what it had before the skip comes with marks after the last
// placed one, and the counters of a PID that span sixteen packets go on from either side; or where a member slower
// than the latency brings the rest of a burst that the member which sent lost, whose marks lie after the last placed
// one sent, while that member went on with a streak that no mark places.
bool chain_rules::follows_one_behind_sent(const output_view& output, const member_place& member,
                                          const saved_buffer& record) {
  return member.behind_sent_from != 0 && record.arrival_order == member.behind_sent_from + 1 &&
         record.last_after_loss < record.arrival_order && !record.breaks_continuity &&
         !record.takes_previous_out_of_place &&
         (!record.is_placed() || (output.last != nullptr && output.last->unmarked_arrival_ms)) &&
         (!member.behind_sent_over_stuffing ||
          continues_stream(member.behind_sent_before.bytes(), record.raw_data.bytes()) == true);
}

// Of a datagram that drops as one before the last sent (`anchors`), or as the next of such a one: unless it is a copy
// of what had gone out last then, the datagram after it lies at or before that too.
void chain_rules::note_behind_sent(const output_view& output, member_place& member, const saved_buffer& record,
                                   bool anchors) {
  if (anchors) member.behind_sent_last = output.recent.empty() ? buffer_ptr{} : output.recent.last().datagram;
  go_on_with(output, member, record.raw_data, record.arrival_order);
}

// The level let go of it as lying at or before what it had sent, by its marks or, across a jump of the clock, by when
// it came, as it does with the copies of a member slower than the latency behind what another member sent meanwhile.
// The guard never saw it, and without it the member's next datagram would not follow the chain and would go out as new,
// though it lies behind too. With the very marks of the last one sent, it was the member's copy of that one, and what
// the member delivers next lies after it.
void chain_rules::note_released(const output_view& output, member_place& member, const released_datagram& released) {
  if (released.copies_sent) {
    member.behind_sent_from = 0;
    return;
  }
  go_on_with(output, member, released.datagram, released.arrival_order);
}

void chain_rules::go_on_with(const output_view& output, member_place& member, const buffer_ptr& datagram,
                             std::uint64_t arrival_order) {
  member.behind_sent_before = datagram;
  member.behind_sent_over_stuffing = false;
  const bool copies_last =
      !member.behind_sent_last || std::ranges::equal(datagram.bytes(), member.behind_sent_last.bytes());
  member.behind_sent_from = copies_last ? 0 : arrival_order;
  member.behind_sent_output = output.sent_count;
}

// Another member delivered the same bytes, and its copy dropped as lying before the last sent, not as a copy of it,
// with nothing gone out since: this is the same datagram, and lies there too. As where the group's thread starved and
// the member that sent went on past a datagram it lost, while two members that lost other datagrams bring it late:
// the first member's order placed its copy behind the output, but this member lost what came before it, and its own
// count tells nothing. Each member saw those bytes once in its window, so neither copy is of another round of a loop.
bool chain_rules::copies_one_behind_sent(const output_view& output, const member_place& member,
                                         const saved_buffer& record) {
  if (record.arrival_order == 0 || !member.log) return false;
  const byte_view datagram = record.raw_data.bytes();
  if (!(record.place_read ? record.tells_place : tells_place(datagram))) return false;
  const datagram_sightings::sightings_of seen =
      output.sightings.look(record.place_read ? record.fingerprint : place_fingerprint(datagram));
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->latest != record.arrival_order || own->previous != 0) return false;
  return std::ranges::any_of(output.members, [&](const member_place& other) {
    if (&other == &member || other.behind_sent_from == 0 || other.behind_sent_output != output.sent_count) return false;
    const sighting* copy = seen.find(other.place);
    return copy != nullptr && copy->previous == 0 && copy->latest == other.behind_sent_from;
  });
}

// Stuffing carries no counters and lies anywhere, so a chain goes on over it, where the datagram after it goes on by
// its counters from the one before it: the member may have lost what came between unseen, as a path without sequence
// numbers does. So whether the chain began in what the output passed over or behind what another member sent: as
// where the group's thread starved for longer than a round of a loop, and the output went on from this member's
// backlog to another's datagram a round on, so that the rest of the backlog lies behind that one, stuffing and all.
void chain_rules::go_on_over_stuffing(member_place& member, const saved_buffer& record) {
  if (member.behind_sent_from != 0 && record.arrival_order == member.behind_sent_from + 1) {
    member.behind_sent_from = record.arrival_order;
    member.behind_sent_over_stuffing = true;
  }
}

// Its member lost some since its exact known place, a datagram that holds the PCR of its own content mark, and handed
// this one over, which no mark places, so soon after its copy of that one that the stream cannot have come meanwhile
// to the last placed datagram sent, which lies at or after the PCR of its mark: by its own clock it lies before that.
// As where the level passed over what another member had lost there, and went on with that member's next, which no
// mark places either: time alone tells the two apart, for their counters share no PID, and where that member held
// them, its pace knows only the earliest that it had them. A content mark is of the latest PCR before the end of its
// datagram, which may lie far back, and only a datagram that holds it came when it did. This one's member held
// nothing; between two of its datagrams its clock may lose a step, of 16 ms where it moves so, and its path's jitter,
// and the stream's clock may drift a little against its bytes.
bool chain_rules::came_before_last_by_its_clock(const output_view& output, const member_place& member,
                                                const saved_buffer& record) {
  constexpr std::int64_t clock_step_and_jitter_ms = 25;
  constexpr std::int64_t drift_share = 10;
  constexpr classification_method method = classification_method::ts_content;
  if (output.last == nullptr || record.is_placed() || record.held_ms != 0 || record.report_time == 0 ||
      record.arrival_order <= member.sent_through || record.last_after_loss <= member.sent_through ||
      !member.exact_place_arrival_ms || *member.exact_place_arrival_ms == 0 ||
      member.placed_marks_arrival_ms != *member.exact_place_arrival_ms || member.placed_run != output.output_run ||
      record.report_time < *member.exact_place_arrival_ms || !member.placed_marks.is_classified_by(method) ||
      !output.last->marks.is_classified_by(method)) {
    return false;
  }
  const packet_mark place = member.placed_marks[method];
  if (place % marks_per_pcr_tick + ts_packet_size > member.placed_size ||
      !mark_earlier(method, place, output.last->marks[method]))
    return false;
  const std::int64_t stream_ms = stream_ms_between(method, place, output.last->marks[method]);
  return record.report_time - *member.exact_place_arrival_ms + clock_step_and_jitter_ms + stream_ms / drift_share <
         stream_ms;
}

void chain_rules::note_before_last(const output_view& output, member_place& member, const saved_buffer& record) {
  for (std::size_t back = 0; back < output.recent.size(); ++back) {
    const recent_output::sent_datagram& sent = output.recent.before_last(back);
    if (!sent.place.placed) continue;
    member.before_last_from = sent.tells_place ? record.arrival_order : 0;
    member.before_last_fingerprint = sent.fingerprint;
    return;
  }
  member.before_last_from = 0;
}

// Its member delivered it after one that its own clock put before the last placed datagram sent, losing nothing
// between, and with neither a copy of that one nor anything since that placed the member: the two lie in one run of
// the stream, which would hold that datagram, had it reached past it. Where its marks place it, they tell.
bool chain_rules::follows_one_before_last(const output_view& output, const member_place& member,
                                          const saved_buffer& record) {
  if (member.before_last_from == 0 || record.is_placed() || record.arrival_order <= member.before_last_from ||
      record.last_after_loss != member.before_last_from || member.sent_through >= member.before_last_from) {
    return false;
  }
  const datagram_sightings::sightings_of seen = output.sightings.look(member.before_last_fingerprint);
  const sighting* copy = seen.find(member.place);
  return copy == nullptr || copy->latest <= member.before_last_from;
}

}  // namespace ulvo
