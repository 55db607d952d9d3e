#include "failover/group/sender_order_rules.h"

#include <algorithm>
#include <cstdlib>

namespace ulvo {

// Each member's order is the stream's. The member that sent the last datagram had the few before its copy of that one
// first, so those lie before the last sent; where another member delivered the same bytes, whatever it delivered up
// to them lies there too, however its own marks, its pace or its hand-over place it. As where the group's thread
// starved and the output passed over a stretch, while a member whose own thread starved too still held it: its
// datagrams that no mark places came at some time between its pace and its hand-over, which may both lie after the
// last sent reached the fastest member, and it may have lost its copy of the last sent itself, or a datagram of
// another member's streak that stitching put among its backlog may lie there. Bytes that come round, as tables,
// filler and a short loop do, may have come once to each where each lost another copy of them, so the two copies
// must have reached the fastest member about when each other did, by the lateness of each.
bool sender_order_rules::before_senders_last(const output_view& output, const member_place& member,
                                             const saved_buffer& record, std::int64_t latency_ms) {
  if (output.last_sent_source == nullptr || output.last_sent_source == member.source || record.arrival_order == 0 ||
      output.last_sent_order == 0 || !member.notes || member.notes->empty() ||
      record.arrival_order > member.notes->back().order) {
    return false;
  }
  // Its member's copy of the last sent comes before it: it follows that.
  if (member.last_sent_copy_order != 0 && record.arrival_order > member.last_sent_copy_order) return false;
  const member_place* sender = output.member_of(output.last_sent_source);
  if (sender == nullptr || !sender->notes || sender->notes->empty()) return false;
  const auto& notes = *sender->notes;
  auto before = std::ranges::lower_bound(notes, output.last_sent_order, {}, &arrival_note::order);
  for (std::uint64_t looked = 0; before != notes.begin() && looked < just_before; ++looked) {
    --before;
    const datagram_sightings::sightings_of seen = output.sightings.look(before->fingerprint);
    const sighting* sent_by = seen.find(sender->place);
    if (sent_by == nullptr || sent_by->latest != before->order || sent_by->previous != 0) continue;
    const std::int64_t sender_reached_ms = sent_by->latest_ms - output.last_sent_lateness_ms;
    const sighting* own = seen.find(member.place);
    if (own == nullptr || own->previous != 0 || own->latest < record.arrival_order) continue;
    if (std::abs(own->latest_ms - record.lateness_ms - sender_reached_ms) <= latency_ms / 2) return true;
  }
  return false;
}

}  // namespace ulvo
