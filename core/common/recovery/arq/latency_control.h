// How long a recovery filter holds a gap open, and the path timings that its requests are paced by.
// The current latency starts low and rises towards the maximum whenever a gap is about to be given up.
// Times are 90 kHz ticks unless named in milliseconds.
#pragma once

#include <cstdint>

#include "foundation/stats/moving_max.h"
#include "recovery/recovery_settings.h"

namespace ulvo {

// A LAN measures a round trip of 0 ms, and the latency rises by one interval at a time.
inline constexpr uint32_t min_request_interval_ms = 2;

// Capped at 2^30 ticks, the furthest that stamps can be compared.
uint32_t latency_ticks(uint32_t ms);

class latency_control {
 public:
  latency_control(const recovery_settings& settings, int64_t now);

  uint32_t current() const { return current_; }
  uint32_t maximum() const { return maximum_; }
  uint32_t maximum_ms() const;
  uint32_t output() const { return adaptive_ ? current_ : maximum_; }
  bool at_maximum() const { return current_ >= maximum_; }

  uint32_t interval_ms() const { return interval_ms_; }  // between requests for one packet
  uint32_t delay_ms() const { return delay_ms_; }        // one way
  // The first requests of a burst are spread over at most this long.
  uint32_t spread_limit_ms() const;
  // Until a packet with this stamp is given up on; negative once that is past.
  int32_t time_left_ms(uint32_t stamp, uint32_t stream_time) const;

  void set_current(uint32_t ticks);
  void raise(int64_t now);
  // In adaptive mode: lets the latency sink slowly towards the jitter, from a day after its last rise.
  void relax(int64_t now);
  // Returns the floor that the jitter sets; 0 unless adaptive.
  uint32_t update_jitter(uint32_t jitter);
  void set_path_timing(uint32_t interval_ms, uint32_t delay_ms);
  void set_maximum_ms(uint32_t latency_ms);
  void set_adaptive(bool adaptive, int64_t now);

 private:
  uint32_t configured_;
  uint32_t maximum_;  // the configured latency, less the path's delay in fixed-delay mode
  uint32_t current_;
  uint32_t raised_to_;
  int64_t raised_at_;
  uint32_t floor_ = 0;
  uint32_t interval_ms_ = 10;  // both until measured
  uint32_t delay_ms_ = 50;
  bool fixed_delay_;
  bool adaptive_;
  moving_max<int32_t> jitter_;
};

}  // namespace ulvo
