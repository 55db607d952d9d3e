// Counts parity packets and measures their rate over intervals of at least half a second.
#pragma once

#include <cstdint>

#include "foundation/time/clock.h"
#include "recovery/statistics.h"

namespace ulvo {

class parity_meter {
 public:
  void add(uint32_t bytes) {
    ++statistics_.packets;
    ++interval_.packets;
    interval_.bytes += bytes;
  }

  fec_statistics read() {
    constexpr int64_t shortest_interval_ms = 500;
    if (const int64_t elapsed_ms = now_ms() - interval_.start_ms; elapsed_ms >= shortest_interval_ms) {
      statistics_.bit_rate = static_cast<uint32_t>(interval_.bytes * 8 * ms_per_second / elapsed_ms);
      statistics_.packet_rate = static_cast<uint32_t>(interval_.packets * ms_per_second / elapsed_ms);
      interval_ = {};
    }
    return statistics_;
  }

  // The last rates stay.
  void reset() {
    statistics_.packets = 0;
    interval_ = {};
  }

 private:
  struct interval {
    int64_t start_ms = now_ms();
    int64_t packets = 0;
    int64_t bytes = 0;
  };

  fec_statistics statistics_;
  interval interval_;
};

}  // namespace ulvo
