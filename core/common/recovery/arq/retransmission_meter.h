// Measures the rate of retransmitted packets between two readings of the statistics.
#pragma once

#include <cstdint>

#include "foundation/time/clock.h"
#include "recovery/statistics.h"

namespace ulvo {

class retransmission_meter {
 public:
  explicit retransmission_meter(int64_t now) : since_(now) {}

  void add(uint32_t bytes) {
    ++packets_;
    bytes_ += bytes;
  }

  // Starts the next interval. One too short to measure leaves the rates as they were.
  void report(recovery_statistics& statistics, int64_t now) {
    constexpr int64_t shortest_interval = 100 * ticks_90khz_per_ms;
    if (const int64_t elapsed = now - since_; elapsed > shortest_interval) {
      statistics.retransmitted_bit_rate = static_cast<uint32_t>(bytes_ * 8 * ticks_90khz_per_second / elapsed);
      statistics.retransmitted_packet_rate = static_cast<uint32_t>(packets_ * ticks_90khz_per_second / elapsed);
    }
    statistics.retransmitted += static_cast<uint64_t>(packets_);
    *this = retransmission_meter(now);
  }

 private:
  int64_t since_;
  int64_t packets_ = 0;
  int64_t bytes_ = 0;
};

}  // namespace ulvo
