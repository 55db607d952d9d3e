// Tells from evenly spread samples whether the process's use of the system stays flat.
#pragma once

#include <vector>

#include "support/posix/process_usage.h"

namespace ulvo::bench {

using testing::process_usage;

class usage_trend {
 public:
  // Room for all samples is taken now, so that the trend does not show its own growth.
  explicit usage_trend(std::size_t samples) { samples_.reserve(samples); }

  void sample();

  // Compares the peak of the first quarter, in which pools and caches fill, with that of the rest, and prints both.
  [[nodiscard]] bool report() const;

 private:
  std::vector<process_usage> samples_;
};

}  // namespace ulvo::bench
