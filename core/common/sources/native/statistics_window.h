// A native source's statistics: the counters of its QoS chain, and the rates, loss, drift and alerts that are worked
// out from them window by window. Any thread may call the const members; the rest runs under the source's lock.
// Times are 90 kHz ticks unless their name says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/stats/moving_max.h"
#include "sources/guarded.h"
#include "sources/source_statistics.h"

namespace ulvo {

class data_source;
class qos_filter;

// Over the last five windows.
struct statistics_extremes {
  std::uint64_t max_bitrate = 0;
  std::uint64_t min_bitrate = 0;
  std::uint64_t max_congestion = 0;
};

class statistics_window {
 public:
  explicit statistics_window(data_source& source) : source_(source) {}

  source_statistics current() const { return current_.load(); }
  remote_statistics remote() const { return remote_.load(); }
  statistics_extremes extremes() const { return extremes_.load(); }
  void edit_current(auto change) { current_.edit(change); }
  void edit_remote(auto change) { remote_.edit(change); }

  void note_arrival(std::uint32_t timestamp, std::int64_t now);
  void note_transit(std::int32_t transit);
  void note_release() { ++released_count_; }
  // For a packet that no QoS chain counts.
  void note_unfiltered(std::uint32_t bytes);
  std::uint64_t released_count() const { return released_count_; }
  std::uint32_t highest_timestamp() const { return highest_timestamp_; }

  // Fetches the chain's counters, or without a chain works out the rates of the packets noted.
  void refresh(qos_filter* chain);
  // Closes the window if it is long enough. `refresh_counters` brings the counters up to date first.
  void update(std::uint32_t jitter_ms, const std::function<void()>& refresh_counters);
  // Begins a window at `now` without closing the old one. Refresh the counters first.
  void restart(std::int64_t now);
  void reset();

 private:
  static constexpr int extreme_windows = 5;

  struct rate_base {
    std::int64_t time_ms = 0;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
  };

  void close(std::int64_t now, std::int64_t length_ms);
  std::uint32_t loss_millipercent(const source_statistics& counters) const;
  std::uint32_t take_transit_floor_ms();
  std::int16_t clock_drift() const;
  void check_for_stall(std::int64_t now);
  void add_to_extremes(std::uint32_t bit_rate);

  data_source& source_;
  guarded<source_statistics> current_;
  guarded<remote_statistics> remote_;
  source_statistics previous_;
  rate_base unfiltered_base_;

  bool is_first_window_ = true;
  std::int64_t window_start_ = 0;  // 0 until the first packet.
  std::int64_t first_arrival_ = 0;
  std::int64_t last_arrival_ = 0;
  std::uint32_t lowest_timestamp_ = 0;
  std::uint32_t highest_timestamp_ = 0;
  std::vector<std::int32_t> transits_;

  std::uint64_t released_count_ = 0;
  std::uint64_t released_at_stall_check_ = 0;
  std::int64_t stall_check_time_ = 0;
  int stalled_checks_ = 0;

  moving_max<std::uint32_t> max_bitrate_{extreme_windows};
  moving_min<std::uint32_t> min_bitrate_{extreme_windows};
  moving_max<std::uint32_t> max_congestion_{extreme_windows};
  guarded<statistics_extremes> extremes_;
};

}  // namespace ulvo
