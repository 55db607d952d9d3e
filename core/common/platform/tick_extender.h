// Widens a 32-bit counter that wraps into a 64-bit one that does not.
#pragma once

#include <cstdint>

namespace ulvo::platform {

class tick_extender {
 public:
  // Must be given at least one reading per turn of the counter.
  constexpr std::int64_t extend(std::uint32_t reading) {
    if (reading < last_reading_) ++wraps_;
    last_reading_ = reading;
    return wraps_ * ticks_per_turn + reading;
  }

 private:
  static constexpr std::int64_t ticks_per_turn = std::int64_t{1} << 32;

  std::uint32_t last_reading_ = 0;
  std::int64_t wraps_ = 0;
};

}  // namespace ulvo::platform
