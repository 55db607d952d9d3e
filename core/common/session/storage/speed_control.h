// Turns the fill level of a progressive store into the speed at which the sender should send. A store that is
// filling and one that is draining have a table each, so that the speed does not flap around one level.
#pragma once

#include <span>

#include "session/progressive_cache.h"

namespace ulvo {

// Whether every level lies within 0 to 1.
bool are_valid_levels(std::span<const speed_limit> levels);

class speed_control {
 public:
  struct decision {
    double factor = 1.0;
    bool changed = false;
  };

  // A list that is empty or invalid leaves the built-in one; an invalid filling list leaves both.
  explicit speed_control(const speed_limits& limits);

  // While filling, a factor holds above its level; while drying, below it.
  decision get_speed(double fill);

 private:
  double filling_factor(double fill) const;
  double drying_factor(double fill) const;

  speed_limits limits_;
  double factor_ = 1.0;
  double last_fill_ = 0.0;
};

}  // namespace ulvo
