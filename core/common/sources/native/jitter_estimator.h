// Estimates the jitter and the least round trip of a connection, and from them how soon a lost packet should be asked
// for again. Times are 90 kHz ticks unless their name says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/stats/moving_nth_element.h"
#include "sources/source_statistics.h"

namespace ulvo {

struct transit_sample {
  std::int32_t transit = 0;  // How much later than the fastest packets this one came.
  std::uint32_t timestamp = 0;
  std::int64_t now = 0;
};

struct jitter_update {
  bool jitter_changed = false;
  // Once a second: the longest delay of a packet released in that second.
  std::optional<std::uint32_t> peak_delay;
};

class jitter_estimator {
 public:
  explicit jitter_estimator(std::string source_id) : source_id_(std::move(source_id)) {}

  // Forgets all samples. The estimates stay until new samples replace them.
  void start(std::uint32_t max_packet_rate);
  void set_packet_rate(std::uint32_t max_packet_rate);
  // Forgets the transit samples, which belong to the old stream's clock.
  void restart();

  // Transit times mean nothing before the stream clock has settled.
  void enable() { enabled_ = true; }
  // True at most every 50 ms.
  bool claim_sample(std::int64_t now);
  jitter_update add(const transit_sample& sample, const remote_statistics& remote);
  void note_release_delay(std::int32_t delay) { peak_delay_ = std::max(peak_delay_, delay); }

  std::uint32_t jitter_ms() const { return jitter_ms_; }
  std::uint32_t round_trip_interval_ms(const remote_statistics& remote, bool large_packets) const;
  static std::uint32_t congestion_interval_ms(const remote_statistics& remote);
  std::uint32_t one_way_delay_ms() const { return min_rtt_ms_ / 2; }

 private:
  static constexpr int history_seconds = 8;
  static constexpr int rtt_seconds = 25;

  std::optional<std::uint32_t> end_second(std::int64_t now, std::uint32_t rtt_ms);

  const std::string source_id_;
  bool enabled_ = false;
  moving_nth_element<std::int32_t> recent_transits_{1};
  moving_nth_element<std::int32_t> transit_history_{history_seconds};
  moving_nth_element<std::uint32_t> round_trips_{rtt_seconds};
  std::int64_t sample_time_ = 0;
  std::int64_t second_start_ = 0;
  std::int32_t peak_delay_ = 0;
  std::uint32_t jitter_ms_ = 0;
  std::uint32_t min_rtt_ms_ = 0;
};

}  // namespace ulvo
