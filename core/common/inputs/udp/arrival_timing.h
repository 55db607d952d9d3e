// Follows the sender's clock, measures how unevenly a source's packets arrive, and says when each is due if that
// unevenness is to be taken out. Times are 90 kHz ticks unless named in milliseconds. It is used under the
// source's lock.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/stats/moving_nth_element.h"
#include "inputs/udp/ipg_histogram.h"
#include "sources/clock_source.h"

namespace ulvo {

class data_source;

// When a packet with this timestamp is `latency` behind the fastest path, with a little to spare.
std::int64_t due_time(const clock_reading& clock, std::uint32_t timestamp, std::int64_t latency);

class arrival_timing {
 public:
  arrival_timing(data_source& source, std::int32_t dejitter_latency_ms)
      : source_(source), dejitter_latency_ms_(dejitter_latency_ms) {
    gaps_.set_bounds(ipg_histogram::gap_bounds());
  }

  // For a packet that has just arrived for the first time. It includes update_ipg.
  clock_reading put_clock_sample(std::uint32_t timestamp, std::optional<std::uint32_t> arrival);
  void update_ipg(std::optional<std::uint32_t> arrival);
  clock_reading get_stream_time() const { return clock_.get_stream_time(); }
  void reset_clock() { clock_.reset(); }

  bool dejitters() const { return dejitter_latency_ms_ > 0; }
  std::int64_t get_dejittered_time_to_send(std::uint32_t timestamp) const;
  std::uint32_t jitter_ms() const { return jitter_ms_; }

  // The gaps since the last call.
  ipg_summary get_ipg();
  const ipg_histogram& gaps() const { return gaps_; }
  void clear_gaps();

 private:
  static constexpr int recent_samples = 21;
  static constexpr int history_seconds = 15;

  void update_jitter_measurement(std::uint32_t timestamp, const clock_reading& clock);
  void update_jitter_alert();

  data_source& source_;
  const std::int32_t dejitter_latency_ms_;
  clock_source clock_{nullptr};

  moving_nth_element<std::int32_t> recent_delays_{recent_samples};
  moving_nth_element<std::int32_t> delay_history_{history_seconds};
  std::int64_t last_sample_time_ = 0;
  std::int64_t last_history_time_ = 0;
  std::uint32_t jitter_ms_ = 0;

  ipg_histogram gaps_;
  ipg_histogram reported_gaps_;
  std::optional<std::uint32_t> last_arrival_;
};

}  // namespace ulvo
