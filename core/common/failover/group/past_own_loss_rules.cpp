#include "failover/group/past_own_loss_rules.h"

#include <algorithm>
#include <iterator>

#include "failover/packets/datagrams.h"

namespace ulvo {

// It may lie in what was passed over, and nothing tells otherwise before its member's next datagrams come; but a
// member delivers in the stream's order, so where another member's order puts it, or its member's next, after the last
// sent, it is new.
bool past_own_loss_rules::lies_past_own_loss_at_place(const output_view& output, const skipped_output& skipped,
                                                      const member_place& member, const saved_buffer& record,
                                                      skipped_output::known_place place) {
  return skipped.lies_past_own_loss_at_place(record, output.recent, place) &&
         !follows_last_sent_at_another(output, member, record) &&
         !next_follows_last_sent_at_another(output, member, record);
}

// A member delivers in the stream's order, so the record lies after the last sent and is new, however late its own
// member handed it over: as where the level took a far-behind member's copies of what another still held, and let
// that one's own go as copies of those.
bool past_own_loss_rules::follows_last_sent_at_another(const output_view& output, const member_place& member,
                                                       const saved_buffer& record) {
  if (record.arrival_order == 0 || output.last_sent_source == nullptr) return false;
  const byte_view datagram = record.raw_data.bytes();
  if (!(record.place_read ? record.tells_place : tells_place(datagram))) return false;
  return delivered_after_last_sent_at_another(
      output, member, record.place_read ? record.fingerprint : place_fingerprint(datagram), record.arrival_order);
}

// Had the record lain at or before the last sent, the last sent would lie between the two in the stream, and the
// member, delivering in the stream's order, would have delivered it between them.
bool past_own_loss_rules::next_follows_last_sent_at_another(const output_view& output, const member_place& member,
                                                            const saved_buffer& record) {
  if (record.arrival_order == 0 || output.last_sent_source == nullptr || !member.notes) return false;
  const auto& notes = *member.notes;
  const auto next = std::ranges::upper_bound(notes, record.arrival_order, {}, &arrival_note::order);
  if (next == notes.begin() || next == notes.end() || std::prev(next)->order != record.arrival_order ||
      next->lost_before || next->breaks_continuity)
    return false;
  return delivered_after_last_sent_at_another(output, member, next->fingerprint, next->order);
}

bool past_own_loss_rules::delivered_after_last_sent_at_another(const output_view& output, const member_place& member,
                                                               std::uint64_t fingerprint, std::uint64_t order) {
  const datagram_sightings::sightings_of seen = output.sightings.look(fingerprint);
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->latest != order || own->previous != 0) return false;
  if (seen.find(output_sightings_place) != nullptr) return false;
  // Copies are noted only of what tells a place.
  const bool copies_of_last = !output.recent.empty() && output.recent.last().tells_place;
  return std::ranges::any_of(output.members, [&](const member_place& other) {
    if (&other == &member || !other.log) return false;
    const std::uint64_t last_sent_here = other.source == output.last_sent_source ? output.last_sent_order
                                         : copies_of_last                        ? other.last_sent_copy_order
                                                                                 : 0;
    if (last_sent_here == 0) return false;
    const sighting* copy = seen.find(other.place);
    return copy != nullptr && copy->previous == 0 && copy->latest > last_sent_here;
  });
}

}  // namespace ulvo
