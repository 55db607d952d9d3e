/*
 * Compares two datagrams' arrivals at the fastest member and, where a hold is involved, their
 * report times too: one clock alone then never suffices for true.
 */
#include "failover/stitching/arrival_spread.h"

#include "failover/packets/stream_position.h"

namespace ulvo {

bool came_beyond_spread(const saved_buffer& earlier, const saved_buffer& later, std::int64_t later_clumped_ms) {
  const auto apart = [&](std::int64_t earlier_ms, std::int64_t later_ms) {
    // Earlier at 1000 held 30, later at 1100 clumped 20: 1080 - 1030 = 50, which just passes.
    return later_ms - later_clumped_ms - (earlier_ms + earlier.held_ms) >= copy_arrival_spread_ms;
  };
  if (!apart(earlier.arrival_at_fastest_ms(), later.arrival_at_fastest_ms())) return false;
  return (earlier.held_ms == 0 && later.held_ms == 0) || apart(earlier.report_time, later.report_time);
}

bool came_long_after_paced(const saved_buffer& record, const saved_buffer& paced) {
  // An unheld `paced` gives false at once, whatever the times.
  return paced.held_ms > 0 && record.time_tells_arrival() &&
         record.arrival_at_fastest_ms() > paced.arrival_at_fastest_ms() + next_datagram_within_ms &&
         record.report_time > paced.report_time + next_datagram_within_ms;
}

}  // namespace ulvo
