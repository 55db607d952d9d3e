// How the first datagrams of two streaks that the stitcher weighs alone stand against each other. Used by the
// stitcher under the level's lock.
#pragma once

#include <cstdint>
#include <span>

#include "failover/merging/sent_history.h"
#include "failover/packets/saved_buffer.h"
#include "wire/byte_reader.h"

namespace ulvo {

// Whether the first datagram of `own` that carries media comes right before that of `others`, by the continuity
// counters, where the other's member lost what came before that one; or the whole run of `own` from it, where the last
// of that run, up to its member's next loss or the end of what it handed over, goes on into the other's, and no pace
// held the first, the last or the other's, whose times then tell when their members had them. Not where it
// reached the fastest member clearly after the other's, by more than `doubt_ms`: its member may have had it as long
// before as the clump it came in took (`own_clumps`, one for each of `own`), and the other's as long before as its
// member held it. Nor where only the other's goes on from `last_sent`: a counter comes round now and then.
bool comes_right_before(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                        std::span<const saved_buffer_with_hash> others, byte_view last_sent, std::int64_t doubt_ms);
// As above, against what was sent. Nor where the other's could come next, and the own one breaks on a PID that the
// other's goes on with from where the counters of all that was sent stand, as where the last sent carries none of it:
// the own one could lie between them only where that PID's counter came round, as its going on into the other's may.
bool comes_right_before(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                        std::span<const saved_buffer_with_hash> others, const sent_history& sent,
                        std::int64_t doubt_ms);

// Whether the first datagram of `own` that carries media lies in the loss that the member of `others` had right before
// that one's first: it goes on from what was sent by the continuity counters, and the first datagram of `others` that
// shares a PID with it goes on from it, its member having lost nothing from its first up to that one. It lies between
// what was sent and that one, and is none of what that member had between: it lies before the other's first, though
// the PIDs of the two tell nothing of each other, as where that one holds only a table. Not where it reached the
// fastest member clearly after the other's first, as above.
bool lies_in_loss_before(std::span<const saved_buffer_with_hash> own, std::span<const std::int64_t> own_clumps,
                         std::span<const saved_buffer_with_hash> others, const sent_history& sent,
                         std::int64_t doubt_ms);

}  // namespace ulvo
