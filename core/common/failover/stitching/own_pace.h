// What a live member's own pace tells of a loss of its own: it had the datagrams on either side of it at their times,
// which the stream's rate turns into the most bytes that can lie between them; and what the program's clock tells of
// it, where PCRs on both sides bound those bytes. Used by the stitcher under the level's lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "failover/stitching/clock_spans.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// Two datagrams that a member had, neither held nor handed over in a clump, came as far apart as the stream put them,
// within this: its own path's jitter, far less than copies over several paths spread.
inline constexpr std::int64_t own_pace_doubt_ms = 10;

// Whether `between`, of another streak, cannot lie between `earlier` and `later`, which the member of their streak
// had with a loss between them: the bytes that the stream's rate puts between the two times at which it had them do
// not hold `between`, the datagrams that its member had right after it and all the packets that the counters of each
// PID tell lie before and after those. A counter that ties `between` right after `later` then did not come round with
// `between` lying inside that loss. Nothing is told where either of the two was held or came in a clump, where their
// times go back, or where the member does not know the stream's rate. `clumped` is taken_streaks::clumped, at
// counter_doubt_ms.
bool leaves_no_room_for(std::span<const taken_streaks::streak> streaks,
                        std::span<const sequence_alignment::sequence> sequences,
                        std::span<const std::vector<std::int64_t>> clumped, sequence_and_index earlier,
                        sequence_and_index between, sequence_and_index later);

// The fewest bytes that lie between `earlier` and `later`, of one streak, where `between`, of another, lies inside the
// loss between them: `between`, the datagrams that its member had right after it, and the packets that the counters of
// each PID tell lie before and after those.
std::int64_t bytes_needed_between(std::span<const taken_streaks::streak> streaks,
                                  std::span<const sequence_alignment::sequence> sequences, sequence_and_index earlier,
                                  sequence_and_index between, sequence_and_index later);

// Likewise by the program's clock: the spans leave less between the member's last datagram before its loss, null
// datagrams that it had right after `earlier` included, and `later` than `between` needs there.
bool clock_leaves_no_room_for(std::span<const taken_streaks::streak> streaks,
                              std::span<const sequence_alignment::sequence> sequences, const clock_spans& spans,
                              sequence_and_index earlier, sequence_and_index between, sequence_and_index later);

// Whether the member lost something between `earlier`, a datagram that it placed, and `later`, its next one after it
// that carries a PCR of its own: at the slowest rate that the member measured, the program's clock leaves more bytes
// between the two than all that it handed over between them fills, by a datagram at least. Counters may go on across
// such a loss, where no packet of their PIDs lay in it, as with null datagrams and tables. Nothing is told where the
// member knows no rate, or where the clock ran on further between the two than the member took to hand them over, as
// across a jump of the clock: a member's silence only lengthens that time.
bool clock_tells_loss_between(const saved_buffer& earlier, const saved_buffer& later);

}  // namespace ulvo
