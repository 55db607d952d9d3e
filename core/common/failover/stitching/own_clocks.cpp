#include "failover/stitching/own_clocks.h"

#include <cstdint>
#include <cstdlib>

#include "failover/packets/stream_position.h"

namespace ulvo {

// Two datagrams as far apart by their PCRs as a recognised jump of the clock may lie on either side of one, as where
// the stream loops. A shorter jump back passes without a sign: where the times at which they came put the one that the
// clock puts later first by more than copies spread, the clock is not taken for their order.
std::optional<bool> lies_before_by_own_clocks(const saved_buffer& first, const saved_buffer& second) {
  constexpr classification_method method = classification_method::ts_content;
  if (!carries_own_pcr(first) || !carries_own_pcr(second) || first.clock_pid != second.clock_pid) return std::nullopt;
  const std::int64_t apart_ms = stream_ms_between(method, first.marks[method], second.marks[method]);
  if (apart_ms == 0 || std::abs(apart_ms) >= min_recognised_jump_ms) return std::nullopt;
  const bool first_earlier = apart_ms > 0;
  const saved_buffer& earlier = first_earlier ? first : second;
  const saved_buffer& later = first_earlier ? second : first;
  if (later.arrival_at_fastest_ms() + later.held_ms - earlier.arrival_at_fastest_ms() <= -copy_arrival_spread_ms)
    return std::nullopt;
  return first_earlier;
}

}  // namespace ulvo
