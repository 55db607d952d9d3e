// Where stitching keeps one member's share of a run and leaves the other's out, the continuity counters may still put
// a datagram of the share left out into the one loss that the kept member shows there. Used under the level's lock.
#pragma once

#include <functional>

#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

class sent_history;

// Whether a counter that ties `earlier` right before `later`, datagrams of two streaks, may have come round by chance,
// as the stitching of those streaks doubts one.
using counter_doubt = std::function<bool(sequence_and_index earlier, sequence_and_index later)>;

// Whether the counters put `between`, a datagram of another streak, into the one loss that the streak of `earlier` and
// `later` shows between those two (see `counted_into_loss`), by seams that `came_round` does not doubt. A streak whose
// member had the last datagram sent with media right before it, and lost nothing since, goes on from that one's
// counters: a loss before null datagrams that went out between the two would be one more place for the datagram,
// which the streak does not show. Not where a member held any of the three, as one whose thread starved does: what
// such a streak keeps past the stitched queue's end is stitched again by times that its hold throws off, and a
// datagram kept so could then go out before those it follows. The streaks and the history must outlive what this
// returns.
sequence_alignment::fitting counted_into_losses(taken_streaks& taken, const sent_history& sent,
                                                counter_doubt came_round);

}  // namespace ulvo
