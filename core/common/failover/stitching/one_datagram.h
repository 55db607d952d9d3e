// Whether two members' sightings of the same bytes came close enough in time to be copies of one datagram, where the
// stitcher takes such a pair to tell how the two members' streaks lie against each other. Used under the level's lock.
#pragma once

#include "failover/packets/saved_buffer.h"

namespace ulvo {

// Bytes that occur once in each of two streaks may still come round in the stream, as the datagram that ends a run of
// filler data does, whose last packet carries an adaptation field. Where the group's thread fell behind and one
// member's queue went on a round ahead of the other's, the two members hold such bytes at the same distances from the
// same filler: they are no copies where they reached the fastest member further apart than the jitter of the paths and
// the error of the members' lateness allow. A member that held a datagram, as what followed its own loss, had it at
// any time from its arrival to the end of that hold.
bool may_be_one_datagram(const saved_buffer& one, const saved_buffer& other);

// How much further apart the two reached the fastest member than all the time that their members may have held them.
std::int64_t apart_beyond_holds_ms(const saved_buffer& one, const saved_buffer& other);

}  // namespace ulvo
