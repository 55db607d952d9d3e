// Counts a stream's transport-stream packets by PID, and publishes the counts of each period of the sender's clock
// (2^20 ticks, about 11.65 s) when it has ended. One thread counts; any thread may call the rest.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "protocol/messages/pid_count_delta.h"
#include "sources/guarded.h"
#include "wire/byte_reader.h"

namespace ulvo {

using pid_counts = std::map<std::uint16_t, std::uint64_t>;
using pid_count_pair = std::pair<pid_counts, pid_counts>;

class pid_stats {
 public:
  // The payload is whole transport-stream packets, bare or behind an RTP header; anything else is ignored.
  void on_packet_for_pid_stats(std::uint32_t timestamp, byte_view payload);
  // The period that ended last.
  pid_count_delta get_pid_snapshot() const { return published_.load(); }

  // For an owner that compares two ends of a connection: by how much `first` exceeds `second` for each PID of
  // either, and running totals of such pairs.
  static std::map<std::uint16_t, std::int64_t> pid_count_difference(const pid_counts& first, const pid_counts& second);
  void accumulate_counts(const pid_counts& first, const pid_counts& second);
  pid_count_pair get_accumulated_counts() const { return accumulated_.load(); }

 private:
  struct pid_counter {
    std::uint64_t total = 0;
    std::uint64_t published = 0;
  };

  void publish(std::int32_t new_period, std::uint32_t timestamp);

  std::vector<pid_counter> counters_;  // By PID. Empty until there is something to count.
  std::int32_t period_ = pid_count_delta::no_period;
  guarded<pid_count_delta> published_;
  guarded<pid_count_pair> accumulated_;
};

}  // namespace ulvo
