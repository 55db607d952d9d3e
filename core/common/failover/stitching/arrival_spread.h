// Whether two datagrams' arrivals alone place them, beyond the spread of copies of one datagram.
#pragma once

#include <cstdint>

#include "failover/candidate/arrival_pace.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_position.h"

namespace ulvo {

// Two datagrams next to each other in the stream reached the fastest member within this of each other, by their
// members' times: within the spread of copies, but for a clump that was not held. A pace counts the stream's own clock
// on from when its member was last in step, a member times what it did not hold by when it handed it over, and its
// lateness, measured by the same times, takes in how far it lags behind the others.
inline constexpr std::int64_t next_datagram_within_ms = arrival_pace::held_beyond_ms + copy_arrival_spread_ms;

// Whether `later` reached the fastest member more than the spread of copies after all the time that `earlier` may have
// come in. A member that handed `later` over in a clump may have had it as early as `later_clumped_ms` before. Where
// either member held its copy, as where its thread starved and it handed over all it held at once, its level may have
// misjudged its lateness by that hold: then the two must lie as far apart by the times that they came as well.
bool came_beyond_spread(const saved_buffer& earlier, const saved_buffer& later, std::int64_t later_clumped_ms);

// Whether `record` reached the fastest member so long after `paced`, which its member held and timed by its pace, that
// the two cannot lie next to each other in the stream, with `record` right before, where a counter that goes on from
// one into the other came round by chance, as one does once in sixteen: a member whose thread starved may still hold
// a backlog hundreds of datagrams behind another's front. Not where `record`'s time does not tell when its member had
// it. As above, the two must lie so far apart by the times that they came as well.
bool came_long_after_paced(const saved_buffer& record, const saved_buffer& paced);

}  // namespace ulvo
