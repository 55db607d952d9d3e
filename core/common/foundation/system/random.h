// Process-wide random numbers for jitter and names, from any thread. Not fit for keys.
#pragma once

namespace ulvo {

// Uniform over [lowest, highest], both ends included.
int random_in_range(int lowest, int highest);

// A second source, independent of random_in_range.
struct startup_random_generator {
  // Uniform over [0, 2147483647].
  static int draw();
};

}  // namespace ulvo
