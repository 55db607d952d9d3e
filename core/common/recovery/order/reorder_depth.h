// Measures how far out of order packets arrive on a path: the number of packets that may queue behind a
// gap before waiting for it is pointless.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/stats/moving_nth_element.h"

namespace ulvo {

class reorder_depth {
 public:
  reorder_depth(uint32_t packet_rate, uint32_t latency_ms, uint32_t initial_depth);

  // Takes how many sequence numbers a packet was behind, 0 if it was in order. True when the depth changed.
  bool add(int32_t lateness, int64_t arrival_ms);
  void set_limit(uint32_t packet_rate, uint32_t latency_ms);
  void reset();

  uint32_t depth() const { return depth_; }
  uint32_t limit() const { return limit_; }

 private:
  static constexpr int32_t first_period_lateness = 10;

  moving_nth_element<int> period_maxima_;
  uint32_t limit_ = 0;
  uint32_t initial_depth_;
  uint32_t depth_;
  int32_t period_max_ = first_period_lateness;
  std::optional<int64_t> period_start_ms_;
};

}  // namespace ulvo
