#include "failover/packets/stream_position.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"

namespace ulvo {

stream_position stream_position::followed_by(const saved_buffer& record) const {
  stream_position next = *this;
  next.advance_to(record);
  return next;
}

ULVO_HOT void stream_position::advance_to(const saved_buffer& record) {
  const std::int64_t record_arrival_ms = record.arrival_at_fastest_ms();
  for (const classification_method method : classifying_methods) {
    if (!record.marks.is_classified_by(method) || !marks.is_classified_by(method)) continue;
    const mark_relation to_record = relate_marks(method, marks[method], record.marks[method]);
    if (jumped_back(to_record, record_arrival_ms, *this)) {
      run_before_jump = run_end{
          .marks = marks, .arrival_ms = arrival_ms, .jump_ms = record_arrival_ms - arrival_ms + to_record.ms_back};
    }
    break;
  }
  marks = record.marks;
  arrival_ms = record_arrival_ms;
  unmarked_arrival_ms.reset();
  unmarked_ended_by = {};
  unmarked_precede = {};
}

void stream_position::note_unmarked(std::int64_t arrival, const packet_marks& ended_by, const packet_marks& precedes) {
  const bool first_unmarked = !unmarked_arrival_ms;
  unmarked_arrival_ms = std::max(unmarked_arrival_ms.value_or(arrival), arrival);
  for (const classification_method method : classifying_methods) {
    const packet_mark before = precedes.is_classified_by(method) ? precedes[method] : ended_by[method];
    packet_mark& latest = unmarked_precede[method];
    if (first_unmarked || before == unclassified_mark) {
      latest = before;
    } else if (latest != unclassified_mark && mark_earlier(method, latest, before)) {
      latest = before;
    }
    // Beside what it precedes, the end of a streak taken only in part: it tells what its member holds, not what went
    // out (see saved_buffer::streak_ended_by).
    if (!ended_by.is_classified_by(method) || precedes.is_classified_by(method)) continue;
    if (!unmarked_ended_by.is_classified_by(method) ||
        mark_earlier(method, unmarked_ended_by[method], ended_by[method]))
      unmarked_ended_by[method] = ended_by[method];
  }
}

bool stream_position::lies_after_unmarked(classification_method method, packet_mark mark) const {
  const packet_mark preceded = unmarked_precede[method];
  if (!unmarked_arrival_ms || mark == unclassified_mark || preceded == unclassified_mark ||
      !marks.is_classified_by(method))
    return false;
  return !mark_earlier(method, preceded, marks[method]) && !mark_earlier(method, mark, preceded);
}

bool lies_at_or_before_by_arrival(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                                  const stream_position& sent, std::int64_t run_after_ms) {
  const packet_mark sent_mark = sent.marks[method];
  if (mark == unclassified_mark || sent_mark == unclassified_mark) return false;
  const mark_relation sent_to_mark = relate_marks(method, sent_mark, mark);
  if (sent_to_mark.from_earlier && sent.run_before_jump) {
    // Before the jump if it lies at or before the end of that run, and not after a jump back since that end.
    const packet_mark end_mark = sent.run_before_jump->marks[method];
    if (end_mark != unclassified_mark) {
      const mark_relation end_to_mark = relate_marks(method, end_mark, mark);
      const std::int64_t later_than_marks_say_ms = arrival_ms - sent.run_before_jump->arrival_ms + end_to_mark.ms_back;
      if (!end_to_mark.from_earlier &&
          later_than_marks_say_ms <= std::max(min_recognised_jump_ms, sent.run_before_jump->jump_ms / 2))
        return true;
    }
    // What lies after that end is of the earlier run too, and never went out, where it reached the fastest member far
    // sooner than a packet of the new run so far ahead could have: as from a member that stalled before the jump and
    // hands over the rest of that run late. It is older than what went out, and would only hold up what follows it.
    const std::int64_t sooner_than_marks_say_ms =
        sent.arrival_ms + stream_ms_between(method, sent_mark, mark) - arrival_ms;
    if (sooner_than_marks_say_ms > std::max(min_recognised_jump_ms, sent.run_before_jump->jump_ms / 2)) return true;
  }
  if (sent_to_mark.from_earlier) {
    // By the marks where the unmarked packets' own member has told them; by the time of arrival, which is less
    // precise than a burst lost by one path and found on a slow one, otherwise.
    if (!sent.unmarked_arrival_ms) return false;
    const packet_mark ended_by = sent.unmarked_ended_by[method];
    if (ended_by != unclassified_mark && mark_earlier(method, mark, ended_by)) return true;
    if (sent.lies_after_unmarked(method, mark)) return false;
    return arrival_ms < *sent.unmarked_arrival_ms - copy_arrival_spread_ms;
  }
  return !jumped_back(sent_to_mark, arrival_ms, sent) || in_run_of_sent_or_before(run_after_ms, sent);
}

bool placed_apart(const packet_marks& a, const packet_marks& b) {
  constexpr packet_mark nearby_marks = 8 * datagram_bytes;
  const packet_mark mark_a = a[classification_method::ts_content];
  const packet_mark mark_b = b[classification_method::ts_content];
  if (mark_a == unclassified_mark || mark_b == unclassified_mark || a.is_classified_by(classification_method::rtp))
    return false;
  // Within one PCR's span a content mark counts bytes.
  return (mark_a > mark_b ? mark_a - mark_b : mark_b - mark_a) >= nearby_marks;
}

std::int64_t copy_window_ms(std::int64_t max_bitrate) {
  constexpr std::int64_t min_window_ms = 5;
  constexpr std::int64_t datagrams = 8;
  if (max_bitrate <= 0) return copy_arrival_spread_ms;
  return std::clamp(datagrams * datagram_bits * ms_per_second / max_bitrate, min_window_ms, copy_arrival_spread_ms);
}

bool may_be_copies(const placed_arrival& a, const placed_arrival& b, std::int64_t window_ms) {
  return std::abs(a.arrival_ms - b.arrival_ms) <= window_ms &&
         !(a.placed && b.placed && placed_apart(a.marks, b.marks));
}

ULVO_HOT bool is_filler_data(byte_view datagram) {
  const auto packets = ts_packets(without_rtp_header(datagram));
  if (packets.begin() == packets.end()) return false;
  return std::ranges::all_of(packets, [](const std::uint8_t* packet) {
    // Most packets that are not filler tell so by their first byte; a filler packet's payload is read eight bytes at a
    // time, without a branch.
    constexpr std::size_t word = sizeof(std::uint64_t);
    static_assert((ts_packet_size - ts_header_size) % word == 0);
    if (ts_get_adaptation_field_control(packet) != ts_control_payload || packet[ts_header_size] != 0xFF) return false;
    std::uint64_t all = ~std::uint64_t{0};
    for (std::size_t at = ts_header_size; at < ts_packet_size; at += word) {
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, packet + at, word);
      all &= bytes;
    }
    return all == ~std::uint64_t{0};
  });
}

ULVO_HOT bool are_copies(const placed_arrival& a, byte_view a_datagram, const placed_arrival& b, byte_view b_datagram,
                         std::int64_t filler_window_ms) {
  if (!may_be_copies(a, b, copy_arrival_spread_ms) || !std::ranges::equal(a_datagram, b_datagram)) return false;
  return std::abs(a.arrival_ms - b.arrival_ms) <= filler_window_ms || a_datagram.empty() || !is_filler_data(a_datagram);
}

bool are_copies_of_the_same_bytes(const placed_arrival& a, const placed_arrival& b, byte_view datagram,
                                  std::int64_t filler_window_ms) {
  if (!may_be_copies(a, b, copy_arrival_spread_ms)) return false;
  return std::abs(a.arrival_ms - b.arrival_ms) <= filler_window_ms || datagram.empty() || !is_filler_data(datagram);
}

}  // namespace ulvo
