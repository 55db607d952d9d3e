// Seams that the continuity counters tell across two streaks and from a member's own datagram to its next at once:
// a counter comes round now and then, and only one of the two can be true.
#pragma once

#include <span>

#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// Whether `later`, of another streak, lies before `earlier`, where the counters tie it right after `earlier`, and tie
// `earlier` as well to its own member's next datagram that carries media, over a loss of that member, which `later`'s
// member delivered next too and `later` does not go on into. Then `later` lies before `earlier` or between it and that
// next, and a counter came round over what was lost either way: the counters tell neither. Only where `later` reached
// the fastest member first and neither was held: then that time is the one sign left.
bool tied_both_ways(std::span<const taken_streaks::streak> streaks, sequence_and_index earlier,
                    sequence_and_index later);

}  // namespace ulvo
