/*
 * Takes two sightings for one datagram while the gap between their possible hold intervals stays
 * below a limit.
 */
#include "failover/stitching/one_datagram.h"

#include "failover/packets/stream_position.h"

namespace ulvo {

bool may_be_one_datagram(const saved_buffer& one, const saved_buffer& other) {
  return apart_beyond_holds_ms(one, other) < min_recognised_jump_ms;
}

std::int64_t apart_beyond_holds_ms(const saved_buffer& one, const saved_buffer& other) {
  const std::int64_t one_ms = one.arrival_at_fastest_ms();
  const std::int64_t other_ms = other.arrival_at_fastest_ms();
  // Arrivals at 100 and 130 with a hold of 20 on the first give 10; intervals that touch or
  // overlap give 0.
  return one_ms > other_ms + other.held_ms ? one_ms - (other_ms + other.held_ms)
         : other_ms > one_ms + one.held_ms ? other_ms - (one_ms + one.held_ms)
                                           : 0;
}

}  // namespace ulvo
