// The largest or smallest of the last N samples, in constant time per sample and without allocating.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <functional>

namespace ulvo {

// `Beats` tells whether its first sample is more extreme than its second. Not thread-safe.
template <typename T, typename Beats>
class moving_extreme {
 public:
  // Holds at least one sample.
  explicit moving_extreme(int capacity) : runs_(static_cast<std::size_t>(std::max(capacity, 1))) {}

  void add(T sample) {
    if (!is_full()) {
      ++size_;
    } else if (--runs_.front().samples == 0) {
      runs_.pop_front();
    }
    run added{.value = sample, .samples = 1};
    while (!runs_.empty() && !Beats{}(runs_.back().value, sample)) {
      added.samples += runs_.back().samples;
      runs_.pop_back();
    }
    runs_.push_back(added);
  }

  bool is_empty() const { return size_ == 0; }
  bool is_full() const { return size_ == runs_.capacity(); }

  void reset() {
    runs_.clear();
    size_ = 0;
  }

 protected:
  T extreme() const { return is_empty() ? T{} : runs_.front().value; }

 private:
  // A sample, and with it the older ones that it has outdone and that can never win again.
  struct run {
    T value;
    std::size_t samples;
  };

  // Oldest first; each beats all that follow it.
  boost::circular_buffer<run> runs_;
  std::size_t size_ = 0;
};

template <typename T>
class moving_max : public moving_extreme<T, std::greater<>> {
 public:
  using moving_extreme<T, std::greater<>>::moving_extreme;

  // 0 when empty.
  T max() const { return this->extreme(); }
};

template <typename T>
class moving_min : public moving_extreme<T, std::less<>> {
 public:
  using moving_extreme<T, std::less<>>::moving_extreme;

  // 0 when empty.
  T min() const { return this->extreme(); }
};

}  // namespace ulvo
