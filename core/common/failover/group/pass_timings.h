// Histograms of how long the passes of a group take, for the log. Used by the group's thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {

class duration_histogram {
 public:
  // Nearly every pass takes less than the first bucket's span.
  void count(std::int64_t duration_ms) {
    if (duration_ms < bucket_ms) {
      ++buckets_[0];
    } else {
      count_long(duration_ms);
    }
  }

  friend std::ostream& operator<<(std::ostream& out, const duration_histogram& histogram) {
    for (const std::uint64_t count : histogram.buckets_) out << count << '\t';
    return out;
  }

 private:
  static constexpr std::int64_t bucket_ms = 100;
  static constexpr std::size_t bucket_count = 20;

  ULVO_RARELY_RUN void count_long(std::int64_t duration_ms) {
    ++buckets_[static_cast<std::size_t>(std::min<std::int64_t>(duration_ms / bucket_ms, bucket_count - 1))];
  }

  std::array<std::uint64_t, bucket_count> buckets_{};
};

class pass_timings {
 public:
  ULVO_HOT void count_pass(std::int64_t started_ms, std::int64_t selected_ms, std::int64_t ended_ms) {
    if (last_end_ms_) work_timing_.count(started_ms - *last_end_ms_);
    select_timing_.count(selected_ms - started_ms);
    send_timing_.count(ended_ms - selected_ms);
    last_end_ms_ = ended_ms;
    if (ended_ms - logged_ms_ > log_interval_ms) log(ended_ms);
  }

 private:
  static constexpr std::int64_t log_interval_ms = 2000;

  ULVO_RARELY_RUN void log(std::int64_t ended_ms) {
    logged_ms_ = ended_ms;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::work work_timing  =" << work_timing_;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::work select_timing=" << select_timing_;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::work send_timing  =" << send_timing_;
  }

  duration_histogram work_timing_;  // From the end of one pass to the start of the next.
  duration_histogram select_timing_;
  duration_histogram send_timing_;
  std::optional<std::int64_t> last_end_ms_;
  std::int64_t logged_ms_ = now_ms();
};

}  // namespace ulvo
