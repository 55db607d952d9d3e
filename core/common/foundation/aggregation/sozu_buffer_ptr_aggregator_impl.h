// Keeps count of how full an aggregate is and how long it has been filling, without holding its bytes.
#pragma once

#include <cstdint>

#include "foundation/time/clock.h"

namespace ulvo {

class sozu_buffer_ptr_aggregator_impl {
 public:
  explicit sozu_buffer_ptr_aggregator_impl(int capacity) : capacity_(capacity) {}

  bool fits(int bytes) const { return filled_ + bytes <= capacity_; }

  // Starts over when that makes it exactly full.
  void add(int bytes) {
    filled_ += bytes;
    if (filled_ == capacity_) {
      reset();
    } else if (start_time_ms_ == 0) {
      start_time_ms_ = now_ms();
    }
  }

  void reset() {
    filled_ = 0;
    start_time_ms_ = 0;
  }

  // Both are 0 until something is added.
  std::int64_t start_time_ms() const { return start_time_ms_; }
  std::int64_t elapsed_ms() const { return start_time_ms_ == 0 ? 0 : now_ms() - start_time_ms_; }

 private:
  std::int64_t capacity_;
  std::int64_t filled_ = 0;
  std::int64_t start_time_ms_ = 0;
};

}  // namespace ulvo
