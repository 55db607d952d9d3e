// Tells from evenly spread samples whether the process's use of the system stays flat.
#pragma once

#include <vector>

#include "support/process_usage.h"

namespace ulvo::bench {

class usage_trend {
 public:
  void sample();

  // Compares the peak of the first quarter, in which pools and caches fill, with that of the rest, and prints both.
  [[nodiscard]] bool report() const;

 private:
  std::vector<process_usage> samples_;
};

}  // namespace ulvo::bench
