// Follows the continuity counter of every PID, to tell when a packet was lost or repeated. Used on one thread.
// A copy judges against the same history and leaves the tracker it came from unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "foundation/code_layout.h"
#include "foundation/log/log_level.h"
#include "ts/packet/adaptation_field.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

class ts_cc_tracker {
 public:
  ts_cc_tracker() { reset(); }

  /// False without the sync byte and when the counter is not the expected one; a repeated packet is such an error.
  bool track_packet(const std::uint8_t* packet) {
    std::optional<std::uint8_t> before;
    return track_packet(packet, before);
  }
  /// The same, telling the PID's counter before it, where one was seen.
  bool track_packet(const std::uint8_t* packet, std::optional<std::uint8_t>& before) {
    before.reset();
    if (!ts_has_sync_byte(packet)) return false;
    return track_packet_of(packet, ts_get_pid(packet), before);
  }
  /// The same two, for a packet whose sync byte the caller has checked and whose PID it has read: where a reader goes
  /// through every packet of a stream, each is looked at once.
  bool track_packet_of(const std::uint8_t* packet, std::uint16_t pid) {
    if (pid == ts_null_pid) return true;
    const std::uint8_t last = std::exchange(counters_[pid], ts_get_cc(packet));
    return last == unseen || follows(packet, last) || log_error(pid, packet, last);
  }
  bool track_packet_of(const std::uint8_t* packet, std::uint16_t pid, std::optional<std::uint8_t>& before) {
    before.reset();
    if (pid == ts_null_pid) return true;
    const std::uint8_t last = std::exchange(counters_[pid], ts_get_cc(packet));
    if (last == unseen) return true;
    before = last;
    return follows(packet, last) || log_error(pid, packet, last);
  }

  /// Whether every packet of the range would be tracked without an error, counting those before it in the range as
  /// tracked. The tracker stays as it is.
  template <typename Packets>
  bool would_track_all(const Packets& packets) const {
    for (std::size_t index = 0; index < packets.size(); ++index) {
      const std::uint8_t* packet = packets[index];
      if (!ts_has_sync_byte(packet)) return false;
      const std::uint16_t pid = ts_get_pid(packet);
      if (pid == ts_null_pid) continue;
      std::uint8_t last = counters_[pid];
      for (std::size_t earlier = index; earlier-- > 0;) {
        const std::uint8_t* other = packets[earlier];
        if (ts_has_sync_byte(other) && ts_get_pid(other) == pid) {
          last = ts_get_cc(other);
          break;
        }
      }
      if (last != unseen && !follows(packet, last)) return false;
    }
    return true;
  }

  /// The last counter of the PID, where one was seen; and to set it back to that.
  std::optional<std::uint8_t> counter(std::uint16_t pid) const {
    const std::uint8_t last = counters_[pid & pid_mask];
    if (last == unseen) return std::nullopt;
    return last;
  }
  void set_counter(std::uint16_t pid, std::optional<std::uint8_t> counter) {
    counters_[pid & pid_mask] = counter.value_or(unseen);
  }

  void log_seen_packets(log_module module, log_level level) const;
  void reset() { counters_.fill(unseen); }

 private:
  static constexpr std::size_t pid_count = std::size_t{ts_null_pid} + 1;
  static constexpr std::uint16_t pid_mask = ts_null_pid;
  // No counter has this value.
  static constexpr std::uint8_t unseen = 0xFF;

  static bool follows(const std::uint8_t* packet, std::uint8_t last) {
    const std::uint8_t found = ts_get_cc(packet);
    const std::uint8_t expected = ts_has_payload(packet) ? ts_next_cc(last) : last;
    return found == expected || ts_af_has_discontinuity(ts_adaptation_field(packet));
  }
  // Logs the error and returns false. Out of the way of the loops that track every packet.
  ULVO_RARELY_RUN static bool log_error(std::uint16_t pid, const std::uint8_t* packet, std::uint8_t last);

  // Indexed by PID: a look-up costs one load, whatever the number of PIDs, and a stream's few PIDs touch only a few
  // lines of the cache.
  std::array<std::uint8_t, pid_count> counters_;
};

}  // namespace ulvo
