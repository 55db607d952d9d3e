// Minimum, maximum, mean and standard deviation of the last N samples.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/stats/moving_max.h"

namespace ulvo {

// Every figure is 0 while the window is empty. Not thread-safe.
template <typename T>
class moving_stats {
 public:
  // Holds at least one sample.
  explicit moving_stats(int capacity)
      : min_(capacity), max_(capacity), samples_(static_cast<std::size_t>(std::max(capacity, 1))) {}

  void add(T sample) {
    min_.add(sample);
    max_.add(sample);
    if (is_full()) {
      const auto oldest = static_cast<accumulator>(samples_.front());
      sum_ -= oldest;
      sum_of_squares_ -= oldest * oldest;
    }
    samples_.push_back(sample);
    const auto newest = static_cast<accumulator>(sample);
    sum_ += newest;
    sum_of_squares_ += newest * newest;
  }

  T min() const { return min_.min(); }
  T max() const { return max_.max(); }
  double mean() const { return samples_.empty() ? 0 : sum() / count(); }

  // Of the population. For integers, valid while the squares sum to less than 2^64.
  double stddev() const {
    if (samples_.empty()) return 0;
    const double variance = (static_cast<double>(sum_of_squares_) - sum() * sum() / count()) / count();
    return std::sqrt(std::max(variance, 0.0));
  }

  bool is_full() const { return samples_.full(); }

  void reset() {
    min_.reset();
    max_.reset();
    samples_.clear();
    sum_ = 0;
    sum_of_squares_ = 0;
  }

 private:
  // Integer sums wrap, so they are exact again once an outsized sample has left the window.
  using accumulator = std::conditional_t<std::is_integral_v<T>, std::uint64_t, double>;
  using signed_accumulator = std::conditional_t<std::is_integral_v<T>, std::int64_t, double>;

  double sum() const { return static_cast<double>(static_cast<signed_accumulator>(sum_)); }
  double count() const { return static_cast<double>(samples_.size()); }

  moving_min<T> min_;
  moving_max<T> max_;
  boost::circular_buffer<T> samples_;
  accumulator sum_ = 0;
  accumulator sum_of_squares_ = 0;
};

}  // namespace ulvo
