// Whether two datagrams' arrivals alone place them, beyond the spread of copies of one datagram.
#pragma once

#include <cstdint>

#include "failover/packets/saved_buffer.h"

namespace ulvo {

// Whether `later` reached the fastest member more than the spread of copies after all the time that `earlier` may have
// come in. A member that handed `later` over in a clump may have had it as early as `later_clumped_ms` before. Where
// either member held its copy, as where its thread starved and it handed over all it held at once, its level may have
// misjudged its lateness by that hold: then the two must lie as far apart by the times that they came as well.
bool came_beyond_spread(const saved_buffer& earlier, const saved_buffer& later, std::int64_t later_clumped_ms);

}  // namespace ulvo
