// How much a queue that stores content holds. The defaults are the figures of a queue that stores none.
#pragma once

#include <cstdint>

namespace ulvo {

struct queue_fullness {
  double percent = -1.0;  // Of the store that is ready to be read without a gap.
  std::int32_t duration_ms = 0;
  double fill_percent = 0.0;  // Up to the latest segment, gaps included.
  std::int32_t latest_good = 0;
};

// Segment numbers: the next to be read, the last without a gap before it, and the highest stored.
struct queue_progress {
  std::int32_t first = 0;
  std::int32_t latest_good = 0;
  std::int32_t latest = 0;
};

}  // namespace ulvo
