// While one of these lives, now_ms, now_90khz and tick_count_ms run in real time, but the test can make them leap.
// Sleeps and Asio timers are not affected.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/time/clock.h"

namespace ulvo::testing {

class shifted_clock {
 public:
  shifted_clock() {
    shift_ = 0;
    set_tick_source(&source_);
  }
  ~shifted_clock() { set_tick_source(nullptr); }
  shifted_clock(const shifted_clock&) = delete;
  shifted_clock& operator=(const shifted_clock&) = delete;

  void leap(std::chrono::microseconds duration) { shift_ += duration.count(); }

 private:
  static std::int64_t read() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count() + shift_;
  }

  static inline std::atomic<std::int64_t> shift_{0};
  static constexpr tick_source source_{.read = read, .ticks_per_second = std::micro::den};
};

}  // namespace ulvo::testing
