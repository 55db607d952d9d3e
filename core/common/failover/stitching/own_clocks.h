// What the program's clock tells of a datagram that carries its own PCR: its place in the stream, which holds
// whatever its member lost before it, held or handed over in a clump. Used by the stitcher under the level's lock.
#pragma once

#include <optional>

#include "failover/packets/saved_buffer.h"

namespace ulvo {

// Whether `first` lies before `second`, where each carries its own PCR of the same clock: nothing where the two lie
// so far apart by it that a jump of the clock may lie between them, as where the stream loops, nor where the times
// at which they came tell the other way.
std::optional<bool> lies_before_by_own_clocks(const saved_buffer& first, const saved_buffer& second);

}  // namespace ulvo
