// Tells when the next payload is due. After a stall it makes up for a little of the lost time only,
// since a long burst would overflow the receiver's socket.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>

namespace ulvo::testing::sending {

class pacer {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  bool due(time_point now) {
    next_ = std::max(next_.value_or(now), now - longest_debt);
    return *next_ <= now;
  }

  void sent(std::size_t bytes, double bitrate) {
    const std::chrono::duration<double> time(static_cast<double>(bytes) * 8 / bitrate);
    *next_ += std::chrono::duration_cast<time_point::duration>(time);
  }

  /// Time spent waiting is not made up for.
  void rest() { next_.reset(); }

 private:
  static constexpr std::chrono::milliseconds longest_debt{200};

  std::optional<time_point> next_;
};

}  // namespace ulvo::testing::sending
