// Paces buffers by a 90 kHz timestamp that comes with each, such as RTP's. One thread may put while another gets.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "foundation/stats/moving_max.h"
#include "foundation/thread/atomic_dynamic_queue.h"
#include "ts/pacing/paced_buffer.h"

namespace ulvo {

struct timestamp_smoother_settings {
  int latency_ms = 100;
  /// With this many waiting behind it, a buffer is no longer held back.
  int max_queued = 100;
  /// The clock offset is the largest of the recent samples, and not the first one for good.
  bool use_window = true;
};

class timestamp_smoother {
 public:
  explicit timestamp_smoother(const timestamp_smoother_settings& settings = {});
  ~timestamp_smoother();

  void put(const buffer_ptr& buffer, std::uint32_t timestamp);

  /// One sample of timestamp minus local time. On the putting thread.
  void update_offset(std::int32_t sample);

  /// The next buffer, unless its timestamp is further ahead than the lead.
  std::optional<paced_buffer> get(int lead_90khz);

 private:
  struct smoother_data {
    buffer_ptr buffer;
    std::uint32_t timestamp = 0;
  };

  void report_gap(std::int64_t now);

  const timestamp_smoother_settings settings_;
  atomic_dynamic_queue<smoother_data> queue_;
  std::atomic<std::int32_t> offset_{0};

  // The putting thread's.
  moving_max<std::int32_t> offset_window_;
  std::optional<std::int64_t> last_offset_update_;

  // The getting thread's.
  std::optional<std::int64_t> last_get_;
};

}  // namespace ulvo
