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

namespace ulvo {

// Jumps back of the clock shorter than this pass for late copies. It is more than the jitter of a path and the
// error of a member's measured lateness.
inline constexpr std::int64_t min_recognised_jump_ms = 500;
// Two copies of one datagram reach the fastest member, as far as their members' lateness tells, within this of one
// another: the jitter of the paths, and the error of the lateness.
inline constexpr std::int64_t copy_arrival_spread_ms = 50;

struct stream_position {
  packet_marks marks;
  std::int64_t arrival_ms = 0;  // When it reached the fastest member, as far as is known.
  // The latest arrival of a packet that was sent after the marked one and had no mark: after a loss a member cannot
  // place what it receives until the next PCR.
  std::optional<std::int64_t> unmarked_arrival_ms;

  static stream_position of(const saved_buffer& record) {
    return {.marks = record.marks, .arrival_ms = record.arrival_at_fastest_ms()};
  }
  void note_unmarked(std::int64_t arrival) {
    unmarked_arrival_ms = std::max(unmarked_arrival_ms.value_or(arrival), arrival);
  }
};

// Whether a packet with this mark, which reached the fastest member at that time, lies after a jump back of the
// clock that came since `sent`. False where it does not lie behind `sent` at all, or either is unclassified.
bool follows_jump_back(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                       const stream_position& sent);

// Whether it lies at or before `sent`, in the same run of the stream's clock: a copy of what was sent, or of what came
// before it. A packet that lies after by its marks but came before an unmarked packet that was sent after `sent` lies
// before that one.
bool lies_at_or_before(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                       const stream_position& sent);

}  // namespace ulvo
