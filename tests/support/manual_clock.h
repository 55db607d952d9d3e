// While one of these lives, now_ms, now_90khz and tick_count_ms stand still until the test moves them.
// Sleeps and Asio timers keep to real time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/time/clock.h"

namespace ulvo::testing {

class manual_clock {
 public:
  // Not 0, which the code under test reads as "no time yet".
  static constexpr std::int64_t default_start_ms = 1'000'000;

  explicit manual_clock(std::int64_t start_ms = default_start_ms) {
    set_ms(start_ms);
    set_tick_source(&source_);
  }
  ~manual_clock() { set_tick_source(nullptr); }
  manual_clock(const manual_clock&) = delete;
  manual_clock& operator=(const manual_clock&) = delete;

  void set_ms(std::int64_t time) { ticks_ = time * ticks_per_ms; }
  void advance_ms(std::int64_t duration) { ticks_ += duration * ticks_per_ms; }
  void advance_90khz(std::int64_t duration) { ticks_ += duration * (frequency / ticks_90khz_per_second); }
  void advance(std::chrono::microseconds duration) { ticks_ += duration.count() * ticks_per_microsecond; }

 private:
  // A microsecond and a 90 kHz tick are both a whole number of ticks.
  static constexpr std::int64_t ticks_per_microsecond = 9;
  static constexpr std::int64_t ticks_per_ms = ticks_per_microsecond * 1000;
  static constexpr std::int64_t frequency = ticks_per_ms * ms_per_second;

  static std::int64_t read() { return ticks_; }

  static inline std::atomic<std::int64_t> ticks_{0};
  static constexpr tick_source source_{.read = read, .ticks_per_second = frequency};
};

}  // namespace ulvo::testing
