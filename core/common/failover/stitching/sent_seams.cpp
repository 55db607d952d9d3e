/*
 * Decides whether a part not yet sent joins on to what went out last, and bounds when its
 * datagrams arrived. The tests weigh three kinds of sign: stream counters, a member's own order of
 * arrival, and arrival times widened by how long a datagram was held. The seam tests read the sent
 * history without changing it, so their answers hold only until something more is sent.
 */
#include "failover/stitching/sent_seams.h"

#include <algorithm>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/stream_continuity.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/arrival_spread.h"

namespace ulvo {

// An undecided counter check equals neither true nor false, so doubt about either candidate gives
// false. A repeat of the last datagram, or one that fits between it and the first, is no rival
// that failed to go on, so both are ruled out.
bool alone_goes_on_from(byte_view last_sent, byte_view first, byte_view other) {
  return !last_sent.empty() && continues_stream(last_sent, first) == true && !std::ranges::equal(last_sent, other) &&
         continues_stream(last_sent, other) == false && !fits_between(last_sent, other, first);
}

// The streak's own copy counts only while its generation is the current one and not 0, which
// stands for no copy sent. Any later arrival order will do here: with the copy at 7, both 8 and 12
// pass.
bool had_last_sent_before(const saved_buffer& record, const taken_streaks::streak& streak, const sent_history& sent) {
  if (sent.is_later_of_its_member(record)) return true;
  if (streak.owner == nullptr) return false;
  const sent_history::member_copy own = streak.own_copy().copy;
  return own.sent != 0 && own.sent == sent.sent_generation() && record.arrival_order > own.arrival_order;
}

bool came_before_latest(const saved_buffer& record, const sent_history& sent) {
  return record.arrival_at_fastest_ms() + record.held_ms + copy_arrival_spread_ms < sent.latest_arrival_ms();
}

bool came_long_after_last_sent(const saved_buffer& record, const sent_history& sent) {
  return sent.sent_generation() != 0 && record.time_tells_arrival() &&
         record.arrival_at_fastest_ms() > sent.last_sent_arrival_ms() + next_datagram_within_ms;
}

namespace {

// Null datagrams are skipped when looking for the packet, but a loss flagged on one of them still
// counts.
struct first_with_media {
  const saved_buffer_with_hash* packet;  // Null where the part holds only null datagrams.
  bool follows_loss;                     // Whether its member lost something before it, or before a null one before it.
  bool counters_go_on;                   // From the last datagram sent.
};

first_with_media first_of(std::span<const saved_buffer_with_hash> unsent, const sent_history& sent) {
  const auto first = std::ranges::find_if(
      unsent, [](const saved_buffer_with_hash& packet) { return packet.hash != null_datagram_hash(); });
  // The range takes in the first media datagram itself. With two null datagrams before it, three
  // flags are read; with no media at all, every flag in the part is.
  const bool follows_loss =
      std::any_of(unsent.begin(), first == unsent.end() ? first : first + 1,
                  [](const saved_buffer_with_hash& packet) { return packet.record.raw_data.flag_a(); });
  return {.packet = first != unsent.end() ? &*first : nullptr,
          .follows_loss = follows_loss,
          .counters_go_on = first != unsent.end() && sent.is_continued_by(first->record)};
}

}  // namespace

bool opens_right_after_sent(std::span<const saved_buffer_with_hash> unsent, const sent_history& sent) {
  const first_with_media first = first_of(unsent, sent);
  return !unsent.empty() && sent.is_followed_directly_by(unsent.front().record) &&
         (first.packet == nullptr || first.follows_loss || first.counters_go_on);
}

namespace {

bool follows_own_copy_of_last_media(const saved_buffer& front, const taken_streaks::streak& streak,
                                    const sent_history& sent) {
  if (streak.owner == nullptr) return false;
  const sent_history::member_copy own = streak.own_copy().copy;
  // Only the very next arrival passes: with the copy at 7, 8 does and 9 does not.
  return own.sent != 0 && own.sent == sent.sent_generation() && front.arrival_order == own.arrival_order + 1;
}

}  // namespace

bool follows_right_after_own_sent(std::span<const saved_buffer_with_hash> unsent, const taken_streaks::streak& streak,
                                  const sent_history& sent) {
  if (unsent.empty() || unsent.front().record.raw_data.flag_a()) return false;
  const saved_buffer& front = unsent.front().record;
  return sent.is_next_of_its_member(front) || follows_own_copy_of_last_media(front, streak, sent);
}

bool follows_right_after_own_media_sent(std::span<const saved_buffer_with_hash> unsent,
                                        const taken_streaks::streak& streak, const sent_history& sent) {
  if (unsent.empty() || unsent.front().record.raw_data.flag_a()) return false;
  const saved_buffer& front = unsent.front().record;
  return sent.is_next_of_its_member_after_media(front) || follows_own_copy_of_last_media(front, streak, sent);
}

// Takes the lowest bound that the packet or any after it sets. With a doubt of 10, a packet at 100
// held for 30 gives 130, a later one at 110 not held gives 110, and one at 105 that was held gives
// 115, so the result is 110. The index must lie within the packets.
std::int64_t latest_reach_ms(std::span<const saved_buffer_with_hash> packets, std::size_t index,
                             std::int64_t paced_doubt_ms) {
  const saved_buffer& record = packets[index].record;
  std::int64_t latest_ms = record.arrival_at_fastest_ms() + record.held_ms;
  for (const saved_buffer_with_hash& after : packets.subspan(index + 1))
    latest_ms =
        std::min(latest_ms, after.record.arrival_at_fastest_ms() + (after.record.held_ms > 0 ? paced_doubt_ms : 0));
  return latest_ms;
}

std::int64_t first_reach_ms(std::span<const saved_buffer_with_hash> unsent, std::size_t index,
                            std::int64_t paced_doubt_ms) {
  const std::int64_t own_ms = unsent[index].record.arrival_at_fastest_ms();
  // Without a loss flagged up to and including this packet, its own time stands, even if a later
  // one shows less.
  if (std::none_of(unsent.begin(), unsent.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                   [](const saved_buffer_with_hash& packet) { return packet.record.raw_data.flag_a(); }))
    return own_ms;
  return std::min(own_ms, latest_reach_ms(unsent, index, paced_doubt_ms));
}

bool goes_on_from_sent(std::span<const saved_buffer_with_hash> unsent, const sent_history& sent) {
  if (opens_right_after_sent(unsent, sent)) return true;
  const first_with_media first = first_of(unsent, sent);
  // Counters go on only where a media datagram was found, so testing that first keeps the packet
  // pointer from being read while null.
  return first.counters_go_on && !first.follows_loss && !came_before_latest(first.packet->record, sent);
}

}  // namespace ulvo
