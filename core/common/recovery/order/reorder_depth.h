// Measures how far out of order packets arrive on a path: the number of packets that may queue behind a
// gap before waiting for it is pointless.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "foundation/stats/moving_nth_element.h"

namespace ulvo {

class reorder_depth {
 public:
  // The depth follows the worst lateness of each period this long.
  static constexpr int64_t period_ms = 50;

  reorder_depth(uint32_t packet_rate, uint32_t latency_ms, uint32_t initial_depth);

  // Takes how many sequence numbers a packet was behind, 0 if it was in order. True when the depth changed.
  bool add(int32_t lateness, int64_t arrival_ms) {
    // As it is for most packets, which arrive within a period.
    if (period_start_ms_ && arrival_ms - *period_start_ms_ < period_ms) {
      period_max_ = std::max(period_max_, lateness);
      return false;
    }
    return add_at_period_end(lateness, arrival_ms);
  }
  void set_limit(uint32_t packet_rate, uint32_t latency_ms);
  void reset();

  uint32_t depth() const { return depth_; }
  uint32_t limit() const { return limit_; }

 private:
  static constexpr int32_t first_period_lateness = 10;

  bool add_at_period_end(int32_t lateness, int64_t arrival_ms);

  moving_nth_element<int> period_maxima_;
  uint32_t limit_ = 0;
  uint32_t initial_depth_;
  uint32_t depth_;
  int32_t period_max_ = first_period_lateness;
  std::optional<int64_t> period_start_ms_;
};

}  // namespace ulvo
