// Follows the continuity counter of every PID, to tell when a packet was lost or repeated. Used on one thread.
// A copy judges against the same history and leaves the tracker it came from unchanged.
#pragma once

#include <boost/container/flat_map.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/log/log_level.h"

namespace ulvo {

/// From PID to its last counter. A stream has few PIDs, so this is both fast to search and cheap to copy.
using ts_counter_map = boost::container::flat_map<std::uint16_t, std::uint8_t>;

class ts_cc_tracker {
 public:
  /// False without the sync byte and when the counter is not the expected one; a repeated packet is such an error.
  bool track_packet(const std::uint8_t* packet);
  /// The same, telling the PID's counter before it, where one was seen.
  bool track_packet(const std::uint8_t* packet, std::optional<std::uint8_t>& before);

  /// The last counter of the PID, where one was seen; and to set it back to that.
  std::optional<std::uint8_t> counter(std::uint16_t pid) const;
  void set_counter(std::uint16_t pid, std::optional<std::uint8_t> counter);

  void log_seen_packets(log_module module, log_level level) const;
  void reset() {
    counters_.clear();
    last_pid_ = no_pid;
  }

 private:
  static constexpr std::uint32_t no_pid = 0x10000;

  ts_counter_map counters_;
  // Where the last PID's entry lies: packets of one PID mostly come in runs, and this spares searching for it.
  std::uint32_t last_pid_ = no_pid;
  std::size_t last_index_ = 0;
};

}  // namespace ulvo
