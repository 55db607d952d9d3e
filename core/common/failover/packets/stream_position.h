// Where a packet lies in its stream, as far as a level can tell, and whether another comes before it or after.
//
// Marks alone cannot tell a late copy of a packet from one that follows a jump back of the stream's clock, as where
// a sender starts its stream again or plays a loop: both lie behind what was sent. The time of arrival can. Copies of
// one stream come in its order, so a late copy comes earlier than what was sent by about as much as its marks say;
// a packet after a jump back comes later than its marks say, by the length of the jump.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "failover/packets/saved_buffer.h"
#include "wire/byte_reader.h"

namespace ulvo {

// Jumps back of the clock shorter than this pass for late copies. It is more than the jitter of a path and the
// error of a member's measured lateness.
inline constexpr std::int64_t min_recognised_jump_ms = 500;
// Two copies of one datagram reach the fastest member, as far as their members' lateness tells, within this of one
// another: the jitter of the paths, and the error of the lateness.
inline constexpr std::int64_t copy_arrival_spread_ms = 50;

// Where datagrams of nothing but filler data are told apart by when they came: the time of eight datagrams at the
// stream's highest bitrate, for their continuity counters bring the same bytes round after sixteen, and never more
// than the spread of copies. Other datagrams do not recur so soon.
std::int64_t copy_window_ms(std::int64_t max_bitrate);

struct stream_position {
  packet_marks marks;
  std::int64_t arrival_ms = 0;  // When it reached the fastest member, as far as is known.
  // The latest arrival of a packet that was sent after the marked one and had no mark: after a loss a member cannot
  // place what it receives until the next PCR.
  std::optional<std::int64_t> unmarked_arrival_ms;
  // The marks of the packet that ended the streak of such packets in their member's own order, where known. All that
  // lies before it by its marks lies before them or is one of them: their member lost it or holds it too.
  packet_marks unmarked_ended_by;
  // The marks of a packet that each of them preceded in its member's own order, the latest, where that is known of
  // every one of them: what lies at or after it by its marks lies after all of them, though it tells nothing of what
  // lies between them and it. A member that catches up hands over a stretch long after its lateness says it had it.
  packet_marks unmarked_precede;
  // The last placed packet before the latest jump back of the clock. A member that fell behind by more than what
  // went out since the jump still hands over what lay before it, and by the marks that lies after what was sent in
  // the new run, as the rest of the earlier round of a loop does; but it lies at or before the end of its own run.
  struct run_end {
    packet_marks marks;
    std::int64_t arrival_ms = 0;
    // How far the clock went back, as the first packet after the jump told: a packet of the new run lies about that
    // much later than its marks say from the end, one of the earlier run not at all. Halfway between the two
    // tells them apart where a member's lateness is known only roughly, as while its delay grows.
    std::int64_t jump_ms = 0;
  };
  std::optional<run_end> run_before_jump;

  static stream_position of(const saved_buffer& record) {
    return {.marks = record.marks, .arrival_ms = record.arrival_at_fastest_ms()};
  }
  // The position of the record, placed after this one: it keeps the end of the earlier run, or this one becomes that
  // where the record follows a jump back of the clock.
  stream_position followed_by(const saved_buffer& record) const;
  // The same in place, which spares the copy.
  void advance_to(const saved_buffer& record);
  void note_unmarked(std::int64_t arrival, const packet_marks& ended_by = {}, const packet_marks& precedes = {});
  // Whether a packet with this mark lies after every packet without a mark that went out since the last placed one, by
  // the packet that they all preceded in their members' order, in the run of the clock of the last placed one.
  bool lies_after_unmarked(classification_method method, packet_mark mark) const;
  // Where the last placed packet left it, without what went out since that had no mark.
  stream_position at_last_placed() const {
    stream_position placed = *this;
    placed.unmarked_arrival_ms.reset();
    placed.unmarked_ended_by = {};
    placed.unmarked_precede = {};
    return placed;
  }
};

// Where the member of a packet handed it over unheld after a pause, its time is only when it was handed over, which
// may be seconds after it came: it came no sooner than what went out before it. That bound, and the time that it
// stands in for.
struct late_hand_over {
  std::int64_t arrival_ms = 0;
  std::int64_t came_no_sooner_ms = 0;

  // When a packet that reached the fastest member at that time, as far as its time tells, came at the earliest: that
  // time, or the bound where that is the time it stands in for.
  std::int64_t earliest_arrival_ms(std::int64_t reached_ms) const {
    return arrival_ms == reached_ms ? came_no_sooner_ms : reached_ms;
  }
};

// These are inline, for the group asks them of every queued packet on every pass.

// Whether a packet whose mark lies so from the mark of `sent` (relate_marks from that to the packet's), and which
// reached the fastest member at that time, came after a jump back of the clock since `sent`.
inline bool jumped_back(const mark_relation& sent_to_mark, std::int64_t arrival_ms, const stream_position& sent) {
  return sent_to_mark.to_earlier && arrival_ms - sent.arrival_ms + sent_to_mark.ms_back > min_recognised_jump_ms;
}

// Whether a packet lies in the run of the clock that `sent` lies in, or in one before, by its member's own order
// (see saved_buffer::run_after_ms): the packet after which its member's run began reached the fastest member no
// later than the last one sent before the latest jump back that the level passed.
inline bool in_run_of_sent_or_before(std::int64_t run_after_ms, const stream_position& sent) {
  return run_after_ms != no_known_run && sent.run_before_jump &&
         run_after_ms <= sent.run_before_jump->arrival_ms + copy_arrival_spread_ms;
}

// Whether a packet with this mark, which reached the fastest member at that time, lies after a jump back of the
// clock that came since `sent`. False where it does not lie behind `sent` at all, or either is unclassified.
// `run_after_ms` is when the packet that began its member's run of the clock reached the fastest member.
inline bool follows_jump_back(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                              const stream_position& sent, std::int64_t run_after_ms = no_known_run) {
  const packet_mark sent_mark = sent.marks[method];
  if (mark == unclassified_mark || sent_mark == unclassified_mark) return false;
  return jumped_back(relate_marks(method, sent_mark, mark), arrival_ms, sent) &&
         !in_run_of_sent_or_before(run_after_ms, sent);
}

// Whether it lies at or before `sent`, in the same run of the stream's clock: a copy of what was sent, or of what came
// before it. A packet that lies after by its marks but came before an unmarked packet that was sent after `sent` lies
// before that one.
bool lies_at_or_before_by_arrival(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                                  const stream_position& sent, std::int64_t run_after_ms = no_known_run);
// The same, answering at once for the commonest packets, which need no time of arrival: a copy of the one sent, and
// those after it.
inline bool lies_at_or_before(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                              const stream_position& sent, std::int64_t run_after_ms = no_known_run) {
  const packet_mark sent_mark = sent.marks[method];
  if (mark == unclassified_mark || sent_mark == unclassified_mark) return false;
  if (mark == sent_mark) return true;
  if (!sent.run_before_jump && !sent.unmarked_arrival_ms && mark_earlier(method, sent_mark, mark)) return false;
  return lies_at_or_before_by_arrival(method, mark, arrival_ms, sent, run_after_ms);
}

// Whether two datagrams of the same bytes lie in different places of the stream by their content marks. A stream may
// carry the same bytes twice, as in filler data, but not within a few datagrams; a mark that stitching gave may lie
// that far from the copy's own.
bool placed_apart(const packet_marks& a, const packet_marks& b);

// Whether two datagrams of the same bytes may be copies of one: they reached the fastest member at about the same
// time, and their marks, where both are their own, do not place them apart.
struct placed_arrival {
  packet_marks marks;
  std::int64_t arrival_ms = 0;
  bool placed = false;

  static placed_arrival of(const saved_buffer& record) {
    return {.marks = record.marks, .arrival_ms = record.arrival_at_fastest_ms(), .placed = record.is_placed()};
  }
};
bool may_be_copies(const placed_arrival& a, const placed_arrival& b, std::int64_t window_ms);

// Whether a datagram holds nothing but filler data: payload-only packets whose payload is all 0xFF, null packets
// among them or not. Such bytes come round again once the continuity counters have.
bool is_filler_data(byte_view datagram);

// Whether two datagrams are copies of one: the same bytes, which may be copies by the above, within the spread of
// copies, or within `filler_window_ms` where they carry filler data alone.
bool are_copies(const placed_arrival& a, byte_view a_datagram, const placed_arrival& b, byte_view b_datagram,
                std::int64_t filler_window_ms);
// The same, for two datagrams that are known to have the same bytes, `datagram`, by another measure.
bool are_copies_of_the_same_bytes(const placed_arrival& a, const placed_arrival& b, byte_view datagram,
                                  std::int64_t filler_window_ms);

}  // namespace ulvo
