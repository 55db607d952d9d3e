#include "failover/stitching/next_of_sent.h"

#include <algorithm>
#include <optional>

#include "failover/packets/arrival_log.h"
#include "failover/packets/stream_continuity.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {
namespace {

// Whether the record came to its member after the member's latest copy of one sent, from which the output went on to
// the last sent with nothing between.
bool lies_past_own_copy(const saved_buffer& record, const compound_stream_candidate_status& member,
                        const sent_history& sent) {
  const sent_history::member_copy own = member.latest_copy();
  return own.arrival_order != 0 && record.arrival_order > own.arrival_order && sent.went_on_unbroken_since(own);
}

// The last of a streak's datagrams that lies before the latest datagram sent, where the streak's member lost that one
// in a loss of its own: the sent one, or one of the few sent before it, goes on by the continuity counters from the
// datagram before that loss, and the member's datagram after it goes on from the sent one. All up to the loss then
// lies before the sent one. A counter comes round by chance now and then, so both must agree, the earlier may not have
// come after the sent one by more than `counter_doubt_ms`, nor any up to it be what a member had after it
// (`after_sent`); of two losses that seem to hold it, the first does. Nothing where none does, or where the member had
// the sent one. Nor where the member had the one sent before it, or an earlier one, ahead of the earlier, and the
// output went on from that one to the last with nothing between, each from its member's very next: the earlier then
// lies past the last sent, whatever the counters tie, as one in sixteen does by chance.
std::optional<std::size_t> last_before_sent(const taken_streaks::streak& streak, const sent_history& sent,
                                            std::span<const std::uint64_t> after_sent, std::int64_t counter_doubt_ms) {
  const std::vector<saved_buffer_with_hash>& packets = streak.packets;
  const byte_view last_sent = sent.last_media_datagram();
  if (last_sent.empty()) return std::nullopt;
  std::optional<std::size_t> earlier;  // The latest datagram of the streak before `next`, null datagrams aside.
  for (std::size_t next = 0; next < packets.size(); ++next) {
    const saved_buffer& record = packets[next].record;
    if (follows_sent_in_its_member(record, sent)) return std::nullopt;
    if (is_null(packets[next])) continue;
    if (earlier && follows_loss(packets[next])) {
      const saved_buffer& before = packets[*earlier].record;
      if (before.arrival_at_fastest_ms() <= sent.latest_arrival_ms() + counter_doubt_ms &&
          (continues_stream(before.raw_data.bytes(), last_sent) == true ||
           sent.goes_on_into_earlier(before.raw_data.bytes(), before.arrival_at_fastest_ms() + before.held_ms)) &&
          continues_stream(last_sent, record.raw_data.bytes()) == true && sent.is_continued_by(record))
        return streak.owner != nullptr && lies_past_own_copy(before, *streak.owner, sent) ? std::nullopt : earlier;
    }
    if (std::ranges::binary_search(after_sent, packets[next].hash)) return std::nullopt;
    earlier = next;
  }
  return std::nullopt;
}

}  // namespace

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

std::size_t lying_before_sent(std::span<const sequence_and_index> order, taken_streaks& taken, const sent_history& sent,
                              std::int64_t counter_doubt_ms) {
  std::size_t passed = lying_before_next_of_sent(order, taken, sent);
  const std::vector<std::uint64_t> after_sent = held_after_sent(taken, sent);
  for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
    const std::optional<std::size_t> before =
        last_before_sent(taken.streaks()[streak], sent, after_sent, counter_doubt_ms);
    if (!before) continue;
    const auto at = std::ranges::find_if(
        order, [&](sequence_and_index element) { return element.sequence == streak && element.index == *before; });
    if (at != order.end()) passed = std::max(passed, static_cast<std::size_t>(at - order.begin()) + 1);
  }
  return passed;
}

}  // namespace ulvo
