// How a streak's datagram stands against the last datagram sent, by the continuity counters.
#pragma once

#include "wire/byte_reader.h"

namespace ulvo {

// Whether the counters go on from the last datagram sent into `first` only, and `other` could not lie between the two:
// not where `other` has the bytes of that one, as a copy of it that a misjudged lateness of its member kept from being
// known as sent, whose counters go on from nothing.
bool alone_goes_on_from(byte_view last_sent, byte_view first, byte_view other);

}  // namespace ulvo
