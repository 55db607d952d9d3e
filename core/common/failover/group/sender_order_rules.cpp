#include "failover/group/sender_order_rules.h"

#include <algorithm>
#include <cstdlib>

namespace ulvo {
namespace {

// The member that sent the last datagram, where that is another than the record's, whose notes hold the record and
// where the record came before its own member's copy of the last sent, if any; null otherwise.
const member_place* other_sender(const output_view& output, const member_place& member, const saved_buffer& record) {
  if (output.last_sent_source == nullptr || output.last_sent_source == member.source || record.arrival_order == 0 ||
      output.last_sent_order == 0 || !member.notes || member.notes->empty() ||
      record.arrival_order > member.notes->back().order) {
    return nullptr;
  }
  // Its member's copy of the last sent comes before it: it follows that.
  if (member.last_sent_copy_order != 0 && record.arrival_order > member.last_sent_copy_order) return nullptr;
  const member_place* sender = output.member_of(output.last_sent_source);
  return sender != nullptr && sender->notes && !sender->notes->empty() ? sender : nullptr;
}

}  // namespace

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
  const member_place* sender = other_sender(output, member, record);
  if (sender == nullptr) return false;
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

// The same order the other way: where the member that sent the last datagram lost nothing from that one to its next
// that tells a place, nothing else that tells a place lies between the two in the stream. So a datagram that tells a
// place, which another member delivered before its own copy of that next one, lies at or before the last sent, however
// its own marks and its time place it: as where the sender's streak went out alone, its last datagrams without marks
// after a loss of its own, so that their pace stood still over what it lost, while another member whose thread starved
// too still held a datagram of what the sender had lost, with a PCR of its own that puts it after the last placed one.
bool sender_order_rules::before_senders_next(const output_view& output, const member_place& member,
                                             const saved_buffer& record, bool placing, std::int64_t latency_ms) {
  const member_place* sender = placing ? other_sender(output, member, record) : nullptr;
  if (sender == nullptr) return false;
  const auto& notes = *sender->notes;
  const auto next = std::ranges::upper_bound(notes, output.last_sent_order, {}, &arrival_note::order);
  if (next == notes.end() || next->lost_before || next->breaks_continuity) return false;
  const datagram_sightings::sightings_of seen = output.sightings.look(next->fingerprint);
  const sighting* sent_by = seen.find(sender->place);
  if (sent_by == nullptr || sent_by->latest != next->order || sent_by->previous != 0) return false;
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->previous != 0 || own->latest <= record.arrival_order) return false;
  const std::int64_t sender_reached_ms = sent_by->latest_ms - output.last_sent_lateness_ms;
  return std::abs(own->latest_ms - record.lateness_ms - sender_reached_ms) <= latency_ms / 2;
}

}  // namespace ulvo
