#include "failover/stitching/next_of_sent.h"

#include <algorithm>

#include "failover/packets/arrival_log.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {

std::vector<std::uint64_t> next_after_sent(taken_streaks& taken,
                                           const std::vector<sequence_alignment::sequence>& sequences,
                                           const sent_history& sent) {
  std::vector<std::uint64_t> next;
  const std::uint32_t last_sent = place_tag(sent.last_place());
  if (last_sent == 0) return next;
  for (std::size_t streak = 0; streak < sequences.size(); ++streak) {
    const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
    for (std::size_t index = 0; index < packets.size(); ++index) {
      const saved_buffer& record = packets[index].record;
      // The same bytes may come again, but not so soon.
      if (record.tells_place && record.previous_place == last_sent && !record.lost_since_previous_place &&
          record.arrival_at_fastest_ms() - sent.last_place_arrival_ms() < min_recognised_jump_ms)
        next.push_back(sequences[streak][index]);
    }
  }
  return next;
}

bool follows_sent_in_its_member(const saved_buffer& record, const sent_history& sent) {
  const std::uint32_t last_place = place_tag(sent.last_place());
  return sent.is_later_of_its_member(record) ||
         (last_place != 0 && record.tells_place && record.previous_place == last_place);
}

std::vector<std::uint64_t> held_after_sent(taken_streaks& taken, const sent_history& sent) {
  std::vector<std::uint64_t> after;
  for (const taken_streaks::streak& streak : taken.streaks()) {
    const auto from = std::ranges::find_if(streak.packets, [&](const saved_buffer_with_hash& packet) {
      return follows_sent_in_its_member(packet.record, sent);
    });
    for (auto packet = from; packet != streak.packets.end(); ++packet) {
      if (!is_null(*packet)) after.push_back(packet->hash);
    }
  }
  std::ranges::sort(after);
  return after;
}

std::size_t lying_before_next_of_sent(std::span<const sequence_and_index> order, taken_streaks& taken,
                                      const sent_history& sent) {
  const auto packet_at = [&](sequence_and_index element) -> const saved_buffer_with_hash& {
    return taken.streaks()[element.sequence].packets[element.index];
  };
  const auto is_next_of_sent = [&](sequence_and_index element) {
    const saved_buffer& record = packet_at(element).record;
    if (record.raw_data.flag_a() || record.breaks_continuity || taken.handed_over_again(record)) return false;
    if (sent.is_next_of_its_member(record)) return true;
    const sent_history::member_copy own = taken.streaks()[element.sequence].owner->latest_copy();
    return own.sent != 0 && own.sent == sent.sent_generation() && own.arrival_order != 0 &&
           record.arrival_order == own.arrival_order + 1;
  };
  const auto next = std::ranges::find_if(order, is_next_of_sent);
  if (next == order.end()) return 0;
  const bool copies_sent = std::all_of(order.begin(), next, [&](sequence_and_index element) {
    const saved_buffer_with_hash& packet = packet_at(element);
    return is_null(packet) || sent.sent_lately(packet.record.raw_data.bytes());
  });
  return copies_sent ? static_cast<std::size_t>(next - order.begin()) : 0;
}

}  // namespace ulvo
