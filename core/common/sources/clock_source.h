// A source's estimate of the sender's 90 kHz clock. "Stream time" is the timestamp that a packet with the least
// transit delay of the last 25 seconds would carry if it arrived now, so stream time minus a packet's timestamp is
// how late that packet is. One thread at a time uses it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/stats/moving_max.h"

namespace ulvo {

class clock_source_handler {
 public:
  virtual ~clock_source_handler() = default;

  // The offset has settled, for the first time since the clock was made or reset.
  virtual void on_clock_synced() = 0;
};

struct clock_reading {
  std::uint32_t stream_time = 0;  // 31 bits.
  std::int64_t now = 0;           // now_90khz.
};

class clock_source {
 public:
  // The handler is not owned and may be null.
  explicit clock_source(clock_source_handler* handler);
  ~clock_source();

  // Learns from the timestamp of a packet that has just arrived.
  clock_reading put(std::uint32_t timestamp);
  clock_reading get_stream_time() const;
  // For a new stream, whose timestamps have nothing to do with the old ones.
  void reset();
  bool is_synced() const { return synced_; }

 private:
  static constexpr std::int64_t no_sample = std::numeric_limits<std::int64_t>::min();

  clock_reading reading_at(std::int64_t now) const;
  void end_interval(std::int64_t now);
  void update_clock_offset(std::int64_t sample);
  void drop_whole_cycles();

  clock_source_handler* handler_;
  // A sample is timestamp minus local time: the largest one belongs to the least delayed packet. Samples
  // and offset do not wrap, so that they stay comparable when the two clocks drift to half a cycle apart.
  moving_max<std::int64_t> interval_maxima_;
  std::int64_t interval_maximum_ = no_sample;
  std::optional<std::int64_t> last_update_;
  std::int64_t offset_ = 0;
  std::int64_t fine_offset_ = 0;  // The offset with fraction bits, so that small corrections add up.
  bool synced_ = false;
};

}  // namespace ulvo
