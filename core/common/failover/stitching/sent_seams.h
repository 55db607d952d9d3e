// How a streak's datagram stands against the last datagram sent, by the continuity counters.
#pragma once

#include "failover/merging/sent_history.h"
#include "failover/packets/saved_buffer.h"
#include "failover/stitching/taken_streaks.h"
#include "wire/byte_reader.h"

namespace ulvo {

// Whether the counters go on from the last datagram sent into `first` only, and `other` could not lie between the two:
// not where `other` has the bytes of that one, as a copy of it that a misjudged lateness of its member kept from being
// known as sent, whose counters go on from nothing.
bool alone_goes_on_from(byte_view last_sent, byte_view first, byte_view other);

// Whether the member of a streak's datagram had the last datagram sent before it: the one that went out, or its own
// copy of it, as far as the group knows. That member's counters go on from it as they would from the one sent.
bool had_last_sent_before(const saved_buffer& record, const taken_streaks::streak& streak, const sent_history& sent);

}  // namespace ulvo
