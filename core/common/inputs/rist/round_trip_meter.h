// Measures a RIST path by how long retransmissions take to come, and derives how soon to ask for a packet again.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "foundation/stats/moving_nth_element.h"

namespace ulvo {

class data_source;

struct request_timing {
  std::uint32_t interval_ms = 0;  // Between two requests for one packet.
  std::uint32_t one_way_delay_ms = 0;
};

class round_trip_meter {
 public:
  // The source is named in the log.
  explicit round_trip_meter(const data_source& source) : source_(source) {}

  // Takes at most one sample in 100 ms, and then gives the new timing, from the third sample on. Both arguments are in
  // 90 kHz ticks.
  std::optional<request_timing> add(std::int64_t round_trip, std::int64_t now);

  // From any thread.
  std::uint32_t rtt_ms() const { return rtt_ms_; }

 private:
  static constexpr int window_samples = 20;
  static constexpr std::uint32_t assumed_rtt_ms = 50;

  const data_source& source_;
  moving_nth_element<std::uint32_t> rtt_window_{window_samples};
  std::optional<std::int64_t> last_rtt_sample_;
  std::atomic<std::uint32_t> rtt_ms_ = assumed_rtt_ms;
};

}  // namespace ulvo
